// One printable label of a design: a label kind named by its type string,
// the list of graphics items drawn back to front, a background colour, the
// hole of a disc label and, for booklet pages, the numbers of its two half
// pages. It also carries the thumbnail the element browsers show.
//
// Elements are shared (the document, print slots, the pasteboard and the
// thumbnail thread hold them). The element points back at its document
// without owning it: the document owns its elements, and an element that
// outlives its document answers no document.
#pragma once

#include "kit/graphics/Color.h"
#include "model/QBHoleSize.h"
#include "model/QBLabelSpec.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kit {
class TextStorage;
}
class QBDesignDocument;
class QBElementThumbImage;
class QBGraphicsItem;
class QBUUID;

using QBGraphicsItemPtr = std::shared_ptr<QBGraphicsItem>;
// An element's items, index 0 drawn first; layer-0 items come before
// layer-1 items.
using QBObjectList = std::vector<QBGraphicsItemPtr>;

// Four-character codes (most significant byte first).
constexpr uint32_t QBFourCharCode(const char (&c)[5])
{
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8)
           | uint32_t(uint8_t(c[3]));
}

class QBDesignElement : public std::enable_shared_from_this<QBDesignElement> {
public:
    // Hole codes of the scripting interface.
    static constexpr uint32_t kScriptLargeHole = QBFourCharCode("qMKW");
    static constexpr uint32_t kScriptSmallHole = QBFourCharCode("qMKZ");
    static constexpr uint32_t kScriptNoHole = QBFourCharCode("qMKV");
    // Export format codes of the scripting interface; any other is JPEG.
    static constexpr uint32_t kScriptExportPDF = QBFourCharCode("QMk1");
    static constexpr uint32_t kScriptExportTIFF = QBFourCharCode("QMk3");

    // A new element of kind `name` for `document` (which may be none); it
    // takes the document's next element identifier.
    static std::shared_ptr<QBDesignElement> designElementWithName(const QString& name, QBDesignDocument* document);
    QBDesignElement(const QString& name, QBDesignDocument* document);
    ~QBDesignElement();
    QBDesignElement(const QBDesignElement&) = delete;
    QBDesignElement& operator=(const QBDesignElement&) = delete;

    // The objects of `list` that are of class T or a subclass, in order.
    template <class T>
    static std::vector<std::shared_ptr<T>> itemsOfClass(const QBObjectList& list)
    {
        std::vector<std::shared_ptr<T>> result;
        for (const auto& item : list)
            if (auto typed = std::dynamic_pointer_cast<T>(item))
                result.push_back(std::move(typed));
        return result;
    }
    template <class T> std::vector<std::shared_ptr<T>> objectsOfClass() const { return itemsOfClass<T>(objectList_); }

    // The label kind's type string.
    QString name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    // The identifier handed out by the document; unique within it, never
    // stored in files. 0 for an element made without a document.
    uint32_t uID() const { return uID_; }

    // The item list itself; callers change it in place.
    QBObjectList& objectList() { return objectList_; }
    const QBObjectList& objectList() const { return objectList_; }

    // The label kind, or none for a type string that names no kind.
    QBLabelSpecPtr labelSpec() const;

    // A new element has opaque white; none means no background.
    std::optional<kit::Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const std::optional<kit::Color>& color) { backgroundColor_ = color; }

    // Stored only for disc-shaped kinds; every other kind keeps no hole.
    void setHoleSize(QBHoleSize holeSize);
    // The stored hole for a disc-shaped kind, NOHOLE for every other kind.
    QBHoleSize holeSize() const;

    // The owning document; none once that document is gone.
    QBDesignDocument* document() const;

    // Whether the object list holds that very item.
    bool containsGraphicsItem(const QBGraphicsItem* item) const;
    bool containsGraphicsItem(const QBGraphicsItemPtr& item) const { return containsGraphicsItem(item.get()); }
    // The index of the first item whose identifier is present and equal to
    // `uuid` (only text boxes have one); -1 when none.
    int indexOfUUID(const QBUUID& uuid) const;
    bool validateUUIDExists(const QBUUID& uuid) const { return indexOfUUID(uuid) >= 0; }
    // The item at indexOfUUID, or null.
    QBGraphicsItemPtr itemWithUUID(const QBUUID& uuid) const;
    // The root text of the chain the text box belongs to among this
    // element's text boxes: its root box's text. The box's own text when it
    // is in no chain here; none for an item without text.
    std::shared_ptr<kit::TextStorage> rootTextStorageFor(const QBGraphicsItemPtr& box) const;

    // The index of the last item on `layer`; when the layer has none, that
    // of the layer below, and -1 below layer 1.
    int maxIndexForLayer(int layer) const;
    // The index of the first item on `layer`; when the layer has none, 0 for
    // layer 0 and below, else maxIndexForLayer of the layer below.
    int minIndexForLayer(int layer) const;

    // Booklet half pages; 0 means none.
    void setLeftHalfPageNum(int32_t left, int32_t right)
    {
        leftHalfPageNum_ = left;
        rightHalfPageNum_ = right;
    }
    int32_t leftHalfPageNum() const { return leftHalfPageNum_; }
    int32_t rightHalfPageNum() const { return rightHalfPageNum_; }
    bool hasPageNumbers() const { return leftHalfPageNum_ != 0 || rightHalfPageNum_ != 0; }

    // Children of the element's XML that no reader here understands (items
    // of a class nobody registered), kept as XML with the number of items
    // that came before each in the file, and the package files their
    // attributes name, so that a save writes them back in their place
    // instead of dropping them.
    struct KeptXML {
        size_t position = 0;
        QByteArray xml;
        QMap<QString, QByteArray> files;
    };
    const std::vector<KeptXML>& keptXML() const { return keptXML_; }
    void addKeptXML(KeptXML kept) { keptXML_.push_back(std::move(kept)); }

    // The thumbnail the element views show; none until one is rendered.
    std::shared_ptr<QBElementThumbImage> thumbnail() const { return thumbnail_; }
    void setThumbnail(std::shared_ptr<QBElementThumbImage> thumbnail) { thumbnail_ = std::move(thumbnail); }
    // Marks the thumbnail out of date (nothing when there is none).
    void markThumbnailInvalid();

    // Label-kind order, then identifier order: -1 when this element sorts
    // first, else 1. Never 0, so elements of one kind keep the order they
    // were made in.
    int compareToUsingSpecOrder(const QBDesignElement& other) const;

    // ---- scripting
    // Reads the document first when needed; the object list.
    QBObjectList objectListFromScript();
    // Replaces all items; when the canvas shows this element's document, it
    // is refreshed, the document records a change and the thumbnail is
    // marked out of date.
    void setObjectListFromScript(const QBObjectList& list);
    // The colour string split at ", " (red, green, blue, alpha); empty when
    // there is no background colour.
    QStringList backgroundColorFromScript() const;
    // Fewer than three parts are ignored; three get an opaque alpha; a
    // string that does not read as four parts clears the background.
    void setBackgroundColorFromScript(const QStringList& parts);
    // kScriptLargeHole, kScriptSmallHole, kScriptNoHole, or none for a hole
    // with its own insets.
    std::optional<uint32_t> holeSizeFromScript() const;
    // kScriptLargeHole and kScriptSmallHole set those holes, anything else no
    // hole (ignored by kinds that are not disc-shaped); the Edit panel is
    // told when the document host shows this element's document.
    void setHoleSizeFromScript(uint32_t code);

    // The script export command's arguments, each as the script gave it.
    struct ExportArguments {
        // The direct parameter, when it evaluates to a design element.
        std::shared_ptr<QBDesignElement> element;
        std::optional<uint32_t> format;
        std::optional<double> width;
        std::optional<double> height;
        std::optional<int> ppi;
        std::optional<int> quality;
        QString toFile;
    };
    // The export settings the export command resolves its arguments to:
    // format 1 PDF, 2 TIFF, 3 JPEG; size in points; ppi;
    // compression and quality for the export controller.
    struct ExportSettings {
        int format = 3;
        float width = 0;
        float height = 0;
        int ppi = 300;
        int compression = 0;
        int quality = 0;
    };
    // None when the arguments carry no element or its kind is unknown.
    static std::optional<ExportSettings> exportSettingsFor(const ExportArguments& arguments);
    // Renders the element through the export controller and writes the
    // bytes to the standardised "toFile" path. Answers whether a file was
    // written: false when there is no element, no export controller, no
    // bytes or the write failed (nothing is written then).
    bool handleExportCommand(const ExportArguments& arguments);

private:
    QBObjectList objectList_;
    QString name_;
    int32_t leftHalfPageNum_ = 0;
    int32_t rightHalfPageNum_ = 0;
    std::optional<kit::Color> backgroundColor_;
    QBDesignDocument* document_ = nullptr;
    // Dies with the document, so document() never answers a dead one.
    std::weak_ptr<void> documentAlive_;
    uint32_t uID_ = 0;
    QBHoleSize holeSize_ = NOHOLE;
    std::shared_ptr<QBElementThumbImage> thumbnail_;
    std::vector<KeptXML> keptXML_;
};

using QBDesignElementPtr = std::shared_ptr<QBDesignElement>;
