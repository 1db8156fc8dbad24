// Named pasteboards with typed entries, lazy providers and a change count.
//
// Entries are kept per type as bytes, a string or a property list (a QVariant
// tree). The general pasteboard mirrors the standard types onto the system
// clipboard and, when another application has put something there, reads the
// clipboard instead. Private in-process types never carry addresses: they hold
// identifiers from kit::ObjectRegistry, and a private type that arrives from
// outside this process is dropped. Main thread only.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace kit {

class Pasteboard;

// Pasteboard names.
extern const QString NSGeneralPboard;   // "Apple CFPasteboard general"
extern const QString NSDragPboard;      // "Apple CFPasteboard drag"

// Standard types; each is bridged to a MIME type on the system clipboard.
extern const QString NSStringPboardType;      // text/plain (UTF-8)
extern const QString NSRTFPboardType;         // text/rtf
extern const QString NSTIFFPboardType;        // image/tiff, also offered as image/png
extern const QString NSPDFPboardType;         // application/pdf
extern const QString NSPostScriptPboardType;  // application/postscript
extern const QString NSPICTPboardType;        // never bridged (no Linux reader)
extern const QString NSFilenamesPboardType;   // property list: array of absolute paths; text/uri-list
extern const QString NSURLPboardType;         // property list: array of URL strings; text/uri-list
extern const QString NSColorPboardType;       // see setColor(); application/x-color

// The types a picture can be read from, in order of preference.
QStringList imagePasteboardTypes();

// Standard type names answer true; everything else is a private in-process type.
bool isStandardPasteboardType(const QString& type);

// The object that declared a pasteboard's types. It is asked for the data of a
// declared type the first time a reader wants it and none has been set.
// Destroying an owner detaches it from every pasteboard.
class PasteboardOwner {
public:
    PasteboardOwner() = default;
    PasteboardOwner(const PasteboardOwner&) = delete;
    PasteboardOwner& operator=(const PasteboardOwner&) = delete;
    virtual ~PasteboardOwner();

    // pasteboard:provideDataForType: answer with pb.setData/setString/setPropertyList.
    virtual void provideDataForType(Pasteboard& pb, const QString& type) {}
    // Another owner declared types on pb (or it was released).
    virtual void pasteboardChangedOwner(Pasteboard& pb) {}
};

class Pasteboard : public std::enable_shared_from_this<Pasteboard> {
public:
    using DataProvider = std::function<void(Pasteboard& pb, const QString& type)>;

    static std::shared_ptr<Pasteboard> generalPasteboard();
    static std::shared_ptr<Pasteboard> dragPasteboard();
    // The same object for the same name until releaseGlobally().
    static std::shared_ptr<Pasteboard> pasteboardWithName(const QString& name);
    static std::shared_ptr<Pasteboard> pasteboardWithUniqueName();

    ~Pasteboard();
    Pasteboard(const Pasteboard&) = delete;
    Pasteboard& operator=(const Pasteboard&) = delete;

    QString name() const;
    // Forgets the name; the next pasteboardWithName() of it makes a new board.
    void releaseGlobally();

    // Replaces the contents by the declared types (without data) and answers
    // the new change count. owner may be nullptr.
    int declareTypes(const QStringList& types, PasteboardOwner* owner);
    // Adds types (types already present keep their data); answers the change count.
    int addTypes(const QStringList& types, PasteboardOwner* owner);
    QStringList types();
    // The first of the given types the pasteboard carries, or "".
    QString availableTypeFromArray(const QStringList& types);
    int changeCount();

    // Setting a type that was not declared fails (answers false), as the
    // platform does.
    bool setData(const QByteArray& data, const QString& type);
    bool setString(const QString& string, const QString& type);
    bool setPropertyList(const QVariant& plist, const QString& type);
    // Colour as "r g b a" components (0..1) on NSColorPboardType.
    bool setColor(const QColor& color);
    // A provider for one declared type, asked once on first read instead of the owner.
    bool setDataProvider(const QString& type, DataProvider provider);

    std::optional<QByteArray> dataForType(const QString& type);
    std::optional<QString> stringForType(const QString& type);
    // An invalid QVariant when the type is absent or its data is no property list.
    QVariant propertyListForType(const QString& type);
    std::optional<QColor> color();

    // For drag and drop: a MIME object offering this board's standard types
    // lazily, marked so that fromMimeData() recognises it inside this process.
    QMimeData* createMimeData();
    // The board a MIME object came from when it is one of ours from this
    // process; otherwise a new uniquely named board holding the standard types
    // found in it (private types from outside are dropped).
    static std::shared_ptr<Pasteboard> fromMimeData(const QMimeData* mime);

    struct State;

private:
    explicit Pasteboard(const QString& name);
    std::shared_ptr<State> d;
    friend class PasteboardOwner;
    friend struct PasteboardAccess;
};

} // namespace kit
