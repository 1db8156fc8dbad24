/*
 * Keeps named boards of typed entries and bridges the general one to the system clipboard through
 * Qt's MIME objects. A writer declares types, which empties the board, and then fills the entries
 * or leaves them to a provider or owner that is asked at the first read. Publishing hands the
 * clipboard an object that reads back from the board, stamped with the change count, so that it
 * goes stale when the contents are replaced. Reads and writes on the general board first call
 * types(), which notices when another application has taken the clipboard; from then on reads
 * translate that application's MIME data.
 */
#include "kit/ui/Pasteboard.h"

#include "kit/foundation/PropertyList.h"
#include "kit/ui/ObjectRegistry.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>

#include <map>
#include <set>

namespace kit {

const QString NSGeneralPboard = QStringLiteral("Apple CFPasteboard general");
const QString NSDragPboard = QStringLiteral("Apple CFPasteboard drag");

const QString NSStringPboardType = QStringLiteral("NSStringPboardType");
const QString NSRTFPboardType = QStringLiteral("NSRTFPboardType");
const QString NSTIFFPboardType = QStringLiteral("NSTIFFPboardType");
const QString NSPDFPboardType = QStringLiteral("Apple PDF pasteboard type");
const QString NSPostScriptPboardType = QStringLiteral("NSPostScriptPboardType");
const QString NSPICTPboardType = QStringLiteral("Apple PICT pasteboard type");
const QString NSFilenamesPboardType = QStringLiteral("NSFilenamesPboardType");
const QString NSURLPboardType = QStringLiteral("Apple URL pasteboard type");
const QString NSColorPboardType = QStringLiteral("NSColorPboardType");

namespace {

const QString kMimeText = QStringLiteral("text/plain");
const QString kMimeRtf = QStringLiteral("text/rtf");
const QString kMimeRtfAlt = QStringLiteral("application/rtf");
const QString kMimeTiff = QStringLiteral("image/tiff");
const QString kMimePng = QStringLiteral("image/png");
const QString kMimeJpeg = QStringLiteral("image/jpeg");
const QString kMimePdf = QStringLiteral("application/pdf");
const QString kMimePostScript = QStringLiteral("application/postscript");
const QString kMimeUriList = QStringLiteral("text/uri-list");
const QString kMimeColor = QStringLiteral("application/x-color");

// Signatures that tell what kind of file a picture entry really holds. The zero byte in the two
// TIFF ones belongs to the signature, and QByteArrayLiteral keeps it, so all four bytes are
// compared.
const QByteArray kPngSignature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");
const QByteArray kTiffLittle = QByteArrayLiteral("II*\0");
const QByteArray kTiffBig = QByteArrayLiteral("MM\0*");

} // namespace

QStringList imagePasteboardTypes()
{
    return {NSTIFFPboardType, NSPICTPboardType, NSPostScriptPboardType, NSPDFPboardType};
}

// Decides what may be read from another application's clipboard: readEntry answers nothing for a
// type outside this set while the board is foreign.
bool isStandardPasteboardType(const QString& type)
{
    static const std::set<QString> standard = {
        NSStringPboardType, NSRTFPboardType, NSTIFFPboardType, NSPDFPboardType,
        NSPostScriptPboardType, NSPICTPboardType, NSFilenamesPboardType, NSURLPboardType,
        NSColorPboardType};
    return standard.count(type) > 0;
}

// One typed entry. A declared type has an entry of kind None until data comes.
struct Entry {
    // Tells which of the three value fields counts; the setters clear the other two. None means
    // promised but not delivered, and reads then answer nothing.
    enum Kind { None, Data, String, Plist } kind = None;
    QByteArray data;
    QString string;
    QVariant plist;
    Pasteboard::DataProvider provider;
    bool asked = false;   // the provider or owner was asked for this declaration
};

struct Pasteboard::State {
    QString name;
    QStringList types;
    std::map<QString, Entry> entries;
    // Not owned. The owner's destructor sets it to null on each board that still points to it, so
    // an owner may die before its boards.
    PasteboardOwner* owner = nullptr;
    // Goes up when the contents are replaced, released or lost to another application, but not
    // when an entry is filled or a type is added to the board's own. Published MIME objects
    // compare it with their own stamp to see whether they still speak for the board.
    int changeCount = 0;
    bool general = false;
    bool registered = true;   // reachable by name
    // General board only: the clipboard holds another application's data,
    // which is then read instead of the entries.
    bool foreign = false;
    // Set while the board itself writes to the clipboard. A change signal arriving in the middle
    // of that must not be taken for another application's.
    bool publishing = false;
};

namespace {

struct Boards {
    // Named boards are held strongly and so stay until released; unique ones are held weakly. The
    // set of raw states covers both kinds, and lets a dying owner find the boards that refer to
    // it.
    std::map<QString, std::shared_ptr<Pasteboard>> named;
    std::map<QString, std::weak_ptr<Pasteboard>> unique;
    std::set<Pasteboard::State*> all;
};

// Never destroyed: boards live for the process, and owners may detach
// themselves during static destruction.
Boards& boards()
{
    static Boards* b = new Boards;
    return *b;
}

// Null when there is no GUI application object, as in a command line program. Callers check for
// this, and the general board then works in memory like the others.
QClipboard* systemClipboard()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    return QGuiApplication::clipboard();
}

QString decodeText(const QByteArray& bytes)
{
    // A byte order mark decides first, because the UTF-16 decoder reads the byte order from it and
    // drops it.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder dec(QStringConverter::Utf16);
        return dec(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8(bytes);
    if (!utf8.hasError())
        return s;
    // Bytes that are no UTF-8 and have no byte order mark: the platform's
    // UTF-16 in host order, as some writers put it.
    if (bytes.size() % 2 == 0)
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                                  bytes.size() / 2);
    // An odd number of bytes cannot be UTF-16. Latin-1 maps each byte to one character, so this
    // last resort cannot fail.
    return QString::fromLatin1(bytes);
}

// Answers an empty array when the image cannot be written in the format, for example because no
// plugin for it is installed.
QByteArray encodeImage(const QImage& image, const char* format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        return QByteArray();
    return out;
}

// Writes red, green, blue and alpha as fractions, so opaque red becomes "1 0 0 1". Converting to
// RGB first lets colors given in another model, such as HSV, be written the same way.
// parseColorText reads this form back.
QString colorText(const QColor& c)
{
    const QColor rgb = c.toRgb();
    return QString::asprintf("%g %g %g %g", rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

std::optional<QColor> parseColorText(const QString& text)
{
    const QStringList parts = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    float v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toFloat(&ok);
        // Written as a negated range test so that NaN, which fails both comparisons, is refused
        // too. "1 0 0 0.5" passes as half transparent red, while "255 0 0 1" is refused at its
        // first number.
        if (!ok || !(v[i] >= 0.0f && v[i] <= 1.0f))
            return std::nullopt;
    }
    return QColor::fromRgbF(v[0], v[1], v[2], v[3]);
}

// Drops items that are not strings instead of converting them: a list of "/a", 7 and "/b" gives
// "/a" and "/b".
QStringList stringList(const QVariant& v)
{
    QStringList out;
    for (const QVariant& item : v.toList())
        if (item.typeId() == QMetaType::QString)
            out << item.toString();
    return out;
}

// The MIME types a board's standard types appear as, in order.
QStringList mimeFormatsFor(const QStringList& types)
{
    QStringList formats;
    // Several types may map to one format, which must be listed once: file names and URLs together
    // give a single text/uri-list.
    auto add = [&](const QString& f) {
        if (!formats.contains(f))
            formats << f;
    };
    // Types without a branch here, PICT and private ones among them, get no format and so stay
    // invisible to other applications. A picture is offered as PNG before TIFF, and retrieveData
    // converts to whichever is asked for.
    for (const QString& t : types) {
        if (t == NSStringPboardType) add(kMimeText);
        else if (t == NSRTFPboardType) add(kMimeRtf);
        else if (t == NSTIFFPboardType) { add(kMimePng); add(kMimeTiff); }
        else if (t == NSPDFPboardType) add(kMimePdf);
        else if (t == NSPostScriptPboardType) add(kMimePostScript);
        else if (t == NSFilenamesPboardType || t == NSURLPboardType) add(kMimeUriList);
        else if (t == NSColorPboardType) add(kMimeColor);
    }
    return formats;
}

// The board's types as found in a MIME object of another process.
QStringList typesFromMime(const QMimeData* mime)
{
    QStringList types;
    if (!mime)
        return types;
    const QStringList formats = mime->formats();
    // Qt answers a list of URLs as text too; a file manager's files are
    // files, not a text naming them.
    bool carriesFiles = false;
    if (mime->hasUrls()) {
        // One local file among the URLs is enough. A copied file then gives the file names and URL
        // types but no string, while a copied web link gives the string and URL types.
        for (const QUrl& u : mime->urls())
            carriesFiles = carriesFiles || u.isLocalFile();
    }
    if (formats.contains(kMimeRtf) || formats.contains(kMimeRtfAlt))
        types << NSRTFPboardType;
    if (mime->hasText() && !carriesFiles)
        types << NSStringPboardType;
    if (formats.contains(kMimePdf))
        types << NSPDFPboardType;
    if (formats.contains(kMimeTiff) || formats.contains(kMimePng) || formats.contains(kMimeJpeg) || mime->hasImage())
        types << NSTIFFPboardType;
    if (formats.contains(kMimePostScript))
        types << NSPostScriptPboardType;
    if (mime->hasUrls()) {
        if (carriesFiles)
            types << NSFilenamesPboardType;
        types << NSURLPboardType;
    }
    if (mime->hasColor())
        types << NSColorPboardType;
    return types;
}

// Reads one standard type out of a MIME object of another process into an entry.
Entry entryFromMime(const QMimeData* mime, const QString& type)
{
    Entry e;
    if (!mime)
        return e;
    if (type == NSStringPboardType && mime->hasText()) {
        e.kind = Entry::String;
        e.string = mime->text();
    } else if (type == NSRTFPboardType) {
        const QByteArray rtf = mime->hasFormat(kMimeRtf) ? mime->data(kMimeRtf) : mime->data(kMimeRtfAlt);
        e.kind = Entry::Data;
        e.data = rtf;
    } else if (type == NSPDFPboardType && mime->hasFormat(kMimePdf)) {
        e.kind = Entry::Data;
        e.data = mime->data(kMimePdf);
    } else if (type == NSPostScriptPboardType && mime->hasFormat(kMimePostScript)) {
        e.kind = Entry::Data;
        e.data = mime->data(kMimePostScript);
    } else if (type == NSTIFFPboardType) {
        // The picture type holds a picture's own file, of whatever kind:
        // another program's PNG or JPEG is kept as it came, never grown
        // into an uncompressed TIFF. Only a picture that came without a
        // file is encoded, losslessly and compressed.
        const QByteArray png = mime->hasFormat(kMimePng) ? mime->data(kMimePng) : QByteArray();
        const QByteArray jpeg = mime->hasFormat(kMimeJpeg) ? mime->data(kMimeJpeg) : QByteArray();
        // TIFF is taken on the word of its format name, but PNG and JPEG bytes must also begin
        // with their signature. Bytes that do not match fall through to the last branch, where Qt
        // is asked for a decoded image.
        if (mime->hasFormat(kMimeTiff)) {
            e.kind = Entry::Data;
            e.data = mime->data(kMimeTiff);
        } else if (png.startsWith(kPngSignature)) {
            e.kind = Entry::Data;
            e.data = png;
        } else if (jpeg.startsWith("\xff\xd8\xff")) {
            e.kind = Entry::Data;
            e.data = jpeg;
        } else {
            QImage image;
            if (mime->hasImage())
                image = qvariant_cast<QImage>(mime->imageData());
            if (!image.isNull()) {
                e.kind = Entry::Data;
                e.data = encodeImage(image, "PNG");
            }
        }
    } else if (type == NSFilenamesPboardType || type == NSURLPboardType) {
        QVariantList list;
        for (const QUrl& u : mime->urls()) {
            if (type == NSFilenamesPboardType) {
                // Remote URLs have no path and are left out of the file names; the URL type keeps
                // them all. With one local file and one web link, the first list has one item and
                // the second has two.
                if (u.isLocalFile())
                    list << u.toLocalFile();
            } else {
                list << u.toString();
            }
        }
        e.kind = Entry::Plist;
        e.plist = list;
    } else if (type == NSColorPboardType && mime->hasColor()) {
        const QColor c = qvariant_cast<QColor>(mime->colorData());
        if (c.isValid()) {
            e.kind = Entry::String;
            e.string = colorText(c);
        }
    }
    return e;
}

} // namespace

// Reaches a board's state from the helpers of this file.
struct PasteboardAccess {
    static Pasteboard::State& state(Pasteboard& b) { return *b.d; }
};

// The MIME object a board publishes: formats fixed when made, data read from
// the board on request, so that lazy providers run only when someone pastes.
class PasteboardMime : public QMimeData {
public:
    // Holds the board weakly, so an object left on the clipboard or in a drag does not keep it
    // alive. The change count ties the object to the contents present when it was made.
    PasteboardMime(const std::shared_ptr<Pasteboard>& board, int changeCount, QStringList formats)
        : board_(board), changeCount_(changeCount), formats_(std::move(formats)) {}

    std::shared_ptr<Pasteboard> board() const { return board_.lock(); }
    bool isCurrent() const
    {
        auto b = board_.lock();
        return b && PasteboardAccess::state(*b).changeCount == changeCount_;
    }

    // A stale object offers no formats at all, so contents declared later are not handed out under
    // the old list.
    QStringList formats() const override { return isCurrent() ? formats_ : QStringList(); }
    bool hasFormat(const QString& mime) const override { return formats().contains(mime); }

protected:
    // Called by Qt when someone wants the data. The reads below go through the board's own
    // accessors, so this is where a lazy provider may run; if it delivers nothing, the answer is
    // an invalid variant.
    QVariant retrieveData(const QString& mime, QMetaType type) const override
    {
        if (!isCurrent() || !formats_.contains(mime))
            return QVariant();
        auto b = board_.lock();
        if (mime == kMimeText) {
            auto s = b->stringForType(NSStringPboardType);
            return s ? QVariant(*s) : QVariant();
        }
        if (mime == kMimeRtf)
            return bytesOf(*b, NSRTFPboardType);
        if (mime == kMimePdf)
            return bytesOf(*b, NSPDFPboardType);
        if (mime == kMimePostScript)
            return bytesOf(*b, NSPostScriptPboardType);
        // The picture type may hold a picture's own file of another kind
        // (a PNG or JPEG picture copied as it is): each MIME type gets what
        // its name says.
        if (mime == kMimeTiff || mime == kMimePng) {
            auto picture = b->dataForType(NSTIFFPboardType);
            if (!picture)
                return QVariant();
            const bool png = mime == kMimePng;
            const bool ofThatKind = png ? picture->startsWith(kPngSignature)
                                        : picture->startsWith(kTiffLittle) || picture->startsWith(kTiffBig);
            // The stored file goes out untouched when it is already of the requested kind. With a
            // PNG on the board, a request for image/png gets those bytes, one for image/tiff gets
            // them decoded and encoded again, and one for a QImage gets the decoded picture.
            if (ofThatKind && type.id() != QMetaType::QImage)
                return *picture;
            QImage image;
            if (!image.loadFromData(*picture))
                return QVariant();
            if (type.id() == QMetaType::QImage)
                return image;
            const QByteArray encoded = encodeImage(image, png ? "PNG" : "TIFF");
            return encoded.isEmpty() ? QVariant() : QVariant(encoded);
        }
        if (mime == kMimeUriList) {
            QList<QUrl> urls;
            for (const QString& path : stringList(b->propertyListForType(NSFilenamesPboardType)))
                urls << QUrl::fromLocalFile(path);
            for (const QString& url : stringList(b->propertyListForType(NSURLPboardType)))
                urls << QUrl(url);
            QByteArray out;
            // The uri-list format ends each address with CR LF, the last one included.
            for (const QUrl& u : urls)
                out += u.toEncoded() + "\r\n";
            return out;
        }
        if (mime == kMimeColor) {
            auto c = b->color();
            return c ? QVariant(*c) : QVariant();
        }
        return QVariant();
    }

private:
    static QVariant bytesOf(Pasteboard& b, const QString& type)
    {
        auto data = b.dataForType(type);
        return data ? QVariant(*data) : QVariant();
    }

    std::weak_ptr<Pasteboard> board_;
    int changeCount_;
    QStringList formats_;
};

namespace {

// Connects the general board to clipboard changes made by others.
void watchClipboard(const std::shared_ptr<Pasteboard>& general)
{
    QClipboard* cb = systemClipboard();
    if (!cb)
        return;
    // The connection lasts as long as the clipboard object, so a strong reference captured here
    // would keep the general board alive after releaseGlobally.
    std::weak_ptr<Pasteboard> weak = general;
    QObject::connect(cb, &QClipboard::dataChanged, cb, [weak] {
        auto b = weak.lock();
        if (!b)
            return;
        Pasteboard::State& s = PasteboardAccess::state(*b);
        if (s.publishing)
            return;
        const bool wasForeign = s.foreign;
        b->types();   // notices that another application took the clipboard
        // A further change while another application holds it is a new content too.
        if (wasForeign && s.foreign)
            ++s.changeCount;
    });
}

} // namespace

// Detaches the owner from all living boards, so that none of them later calls a destroyed object.
PasteboardOwner::~PasteboardOwner()
{
    for (Pasteboard::State* s : boards().all)
        if (s->owner == this)
            s->owner = nullptr;
}

Pasteboard::Pasteboard(const QString& name) : d(std::make_shared<State>())
{
    d->name = name;
    // The destructor removes this raw pointer again, so the set never refers to a dead state.
    boards().all.insert(d.get());
}

Pasteboard::~Pasteboard()
{
    boards().all.erase(d.get());
}

std::shared_ptr<Pasteboard> Pasteboard::generalPasteboard()
{
    return pasteboardWithName(NSGeneralPboard);
}

std::shared_ptr<Pasteboard> Pasteboard::dragPasteboard()
{
    return pasteboardWithName(NSDragPboard);
}

// Finds or makes the board. A unique board is found by its name while somebody still holds it;
// once it has expired, its entry is dropped and the name gets an ordinary board that the registry
// keeps.
std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithName(const QString& name)
{
    Boards& b = boards();
    auto it = b.named.find(name);
    if (it != b.named.end())
        return it->second;
    auto unique = b.unique.find(name);
    if (unique != b.unique.end()) {
        if (auto live = unique->second.lock())
            return live;
        b.unique.erase(unique);
    }
    std::shared_ptr<Pasteboard> board(new Pasteboard(name));
    b.named.emplace(name, board);
    if (name == NSGeneralPboard) {
        board->d->general = true;
        // Done once, when the general board is created, so each clipboard change is handled by one
        // connection for that board.
        watchClipboard(board);
    }
    return board;
}

std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithUniqueName()
{
    // Held weakly: a board made for one hand-over goes away with its last user.
    const QString name = QStringLiteral("Quillmark pasteboard ") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::shared_ptr<Pasteboard> board(new Pasteboard(name));
    boards().unique.emplace(name, board);
    return board;
}

QString Pasteboard::name() const
{
    return d->name;
}

// Takes the board out of the registry and empties it; a second call does nothing. Those who still
// hold the board can go on using the object, but looking up its name makes a new one.
void Pasteboard::releaseGlobally()
{
    Boards& b = boards();
    if (!d->registered)
        return;
    d->registered = false;
    auto keep = shared_from_this();   // the registry may hold the last reference
    b.named.erase(d->name);
    b.unique.erase(d->name);
    // The owner is remembered and detached before the contents go, and told last. It therefore
    // finds the board already empty, and its callback cannot be repeated by this board.
    PasteboardOwner* owner = d->owner;
    d->owner = nullptr;
    d->types.clear();
    d->entries.clear();
    ++d->changeCount;
    if (owner)
        owner->pasteboardChangedOwner(*this);
}

namespace {

void publishToClipboard(Pasteboard& board, Pasteboard::State& s, const std::shared_ptr<Pasteboard>& self)
{
    QClipboard* cb = systemClipboard();
    if (!cb)
        return;
    s.foreign = false;
    s.publishing = true;
    // The clipboard takes ownership of the object and deletes the one it replaces. The change
    // count must be final at this point, since a later increase would make the new object stale at
    // once.
    cb->setMimeData(new PasteboardMime(self, s.changeCount, mimeFormatsFor(s.types)));
    s.publishing = false;
}

} // namespace

// Starts new contents: drops the old entries, makes an empty one for each distinct type and
// returns the new change count. Empty names and repeats are skipped, so "a", "", "a" declares one
// type. Without this or addTypes, the setters have no entry to write to.
int Pasteboard::declareTypes(const QStringList& types, PasteboardOwner* owner)
{
    PasteboardOwner* previous = d->owner;
    d->owner = owner;
    d->types.clear();
    d->entries.clear();
    d->foreign = false;
    for (const QString& t : types)
        if (!t.isEmpty() && !d->types.contains(t)) {
            d->types << t;
            d->entries[t] = Entry();
        }
    ++d->changeCount;
    // An owner that declares again keeps the board and is not told that it lost it.
    if (previous && previous != owner)
        previous->pasteboardChangedOwner(*this);
    if (d->general)
        publishToClipboard(*this, *d, shared_from_this());
    return d->changeCount;
}

// Extends the present contents and keeps the entries already filled, so the change count stays as
// it is. A null owner leaves the current one in charge.
int Pasteboard::addTypes(const QStringList& types, PasteboardOwner* owner)
{
    if (d->general)
        this->types();   // settles who owns the clipboard first
    // Another application's contents cannot be extended, so the board starts afresh with these
    // types and the count goes up.
    if (d->foreign)
        return declareTypes(types, owner);
    bool added = false;
    for (const QString& t : types)
        if (!t.isEmpty() && !d->types.contains(t)) {
            d->types << t;
            d->entries[t] = Entry();
            added = true;
        }
    if (owner)
        d->owner = owner;
    // The formats of a published object are fixed when it is made, so new types reach other
    // applications only through a new object.
    if (added && d->general)
        publishToClipboard(*this, *d, shared_from_this());
    return d->changeCount;
}

// Besides listing the types, this brings the general board in line with the clipboard. It may
// clear the entries, raise the change count and call the old owner, which is why other methods
// call it before they touch the state.
QStringList Pasteboard::types()
{
    if (!d->general)
        return d->types;
    QClipboard* cb = systemClipboard();
    if (!cb)
        return d->types;
    const QMimeData* mime = cb->mimeData();
    auto ours = dynamic_cast<const PasteboardMime*>(mime);
    // Being an object of this process is not enough: it must carry the current change count and
    // belong to this very board, not to another one.
    const bool mine = ours && ours->isCurrent() && ours->board().get() == this;
    if (mine || d->publishing)
        return d->types;
    // Someone else wrote to the clipboard: the board's own contents are gone.
    if (!d->foreign) {
        // Set before the owner is called, so that a call to types() from its callback does not go
        // through the loss a second time.
        d->foreign = true;
        PasteboardOwner* previous = d->owner;
        d->owner = nullptr;
        d->types.clear();
        d->entries.clear();
        ++d->changeCount;
        if (previous)
            previous->pasteboardChangedOwner(*this);
    }
    return typesFromMime(mime);
}

// The caller's order decides, not the board's: the first wanted type that is present wins, and a
// null string means none is.
QString Pasteboard::availableTypeFromArray(const QStringList& wanted)
{
    const QStringList have = types();
    for (const QString& t : wanted)
        if (have.contains(t))
            return t;
    return QString();
}

int Pasteboard::changeCount()
{
    if (d->general)
        types();
    return d->changeCount;
}

namespace {

// Null for a type that was not declared, or while another application's data is on the clipboard.
// The setters turn this into false.
Entry* writableEntry(Pasteboard::State& s, const QString& type)
{
    if (s.foreign)
        return nullptr;
    auto it = s.entries.find(type);
    return it == s.entries.end() ? nullptr : &it->second;
}

} // namespace

bool Pasteboard::setData(const QByteArray& data, const QString& type)
{
    if (d->general)
        types();
    Entry* e = writableEntry(*d, type);
    if (!e)
        return false;
    // Once the kind is no longer None, a provider set for this type is not asked.
    e->kind = Entry::Data;
    e->data = data;
    e->string.clear();
    e->plist.clear();
    return true;
}

bool Pasteboard::setString(const QString& string, const QString& type)
{
    if (d->general)
        types();
    Entry* e = writableEntry(*d, type);
    if (!e)
        return false;
    e->kind = Entry::String;
    e->string = string;
    e->data.clear();
    e->plist.clear();
    return true;
}

bool Pasteboard::setPropertyList(const QVariant& plist, const QString& type)
{
    if (d->general)
        types();
    Entry* e = writableEntry(*d, type);
    // An invalid variant is refused, because a read could not tell it from a missing value.
    if (!e || !plist.isValid())
        return false;
    e->kind = Entry::Plist;
    e->plist = plist;
    e->data.clear();
    e->string.clear();
    return true;
}

bool Pasteboard::setColor(const QColor& color)
{
    if (!color.isValid())
        return false;
    // Stored as text, so the color type must have been declared first, as for any other string.
    return setString(colorText(color), NSColorPboardType);
}

bool Pasteboard::setDataProvider(const QString& type, DataProvider provider)
{
    if (d->general)
        types();
    Entry* e = writableEntry(*d, type);
    if (!e)
        return false;
    e->provider = std::move(provider);
    // Gives the new provider its turn even if an earlier one was already asked in vain.
    e->asked = false;
    return true;
}

namespace {

// The entry for a read: the board's own (asking its provider or owner once)
// or, on a general board whose clipboard another application holds, one read
// from the clipboard. Private types are never read from outside.
std::optional<Entry> readEntry(Pasteboard& board, Pasteboard::State& s, const QString& type)
{
    const QStringList present = board.types();
    if (!present.contains(type))
        return std::nullopt;
    if (s.foreign) {
        if (!isStandardPasteboardType(type))
            return std::nullopt;
        QClipboard* cb = systemClipboard();
        Entry e = entryFromMime(cb ? cb->mimeData() : nullptr, type);
        if (e.kind == Entry::None)
            return std::nullopt;
        return e;
    }
    auto it = s.entries.find(type);
    if (it == s.entries.end())
        return std::nullopt;
    if (it->second.kind == Entry::None && !it->second.asked) {
        // Marked before the call, so a provider that reads the same type gets nothing instead of
        // being called again without end. One that delivers nothing is not asked again until the
        // type is declared anew or a new provider is set.
        it->second.asked = true;
        const int count = s.changeCount;
        if (it->second.provider) {
            // Called through a copy, because the provider may declare types again, which destroys
            // the entry and the function stored in it.
            auto provider = it->second.provider;
            provider(board, type);
        } else if (s.owner) {
            s.owner->provideDataForType(board, type);
        }
        if (s.changeCount != count)
            return std::nullopt;   // the provider replaced the contents
        // Looked up afresh, since the call may have changed the entries.
        it = s.entries.find(type);
        if (it == s.entries.end())
            return std::nullopt;
    }
    if (it->second.kind == Entry::None)
        return std::nullopt;
    return it->second;
}

} // namespace

// Converts whatever was stored: strings become UTF-8 and property lists XML. Nothing comes back
// when the list cannot be written.
std::optional<QByteArray> Pasteboard::dataForType(const QString& type)
{
    auto e = readEntry(*this, *d, type);
    if (!e)
        return std::nullopt;
    switch (e->kind) {
    case Entry::Data:
        return e->data;
    case Entry::String:
        return e->string.toUtf8();
    case Entry::Plist:
        if (auto bytes = PropertyList::toData(e->plist, PlistFormat::Xml))
            return *bytes;
        return std::nullopt;
    case Entry::None:
        break;
    }
    return std::nullopt;
}

std::optional<QString> Pasteboard::stringForType(const QString& type)
{
    auto e = readEntry(*this, *d, type);
    if (!e)
        return std::nullopt;
    switch (e->kind) {
    case Entry::String:
        return e->string;
    case Entry::Data:
        return decodeText(e->data);
    case Entry::Plist:
        // A property list counts as text only when it is a single string; lists and dictionaries
        // answer nothing.
        if (e->plist.typeId() == QMetaType::QString)
            return e->plist.toString();
        return std::nullopt;
    case Entry::None:
        break;
    }
    return std::nullopt;
}

QVariant Pasteboard::propertyListForType(const QString& type)
{
    auto e = readEntry(*this, *d, type);
    if (!e)
        return QVariant();
    switch (e->kind) {
    case Entry::Plist:
        return e->plist;
    case Entry::String:
        return e->string;
    case Entry::Data:
        // Bytes that do not parse as a property list give an invalid variant, as a missing type
        // does.
        if (auto value = PropertyList::fromData(e->data))
            return *value;
        break;
    case Entry::None:
        break;
    }
    return QVariant();
}

std::optional<QColor> Pasteboard::color()
{
    auto s = stringForType(NSColorPboardType);
    if (!s)
        return std::nullopt;
    return parseColorText(*s);
}

// The caller owns the result. It refers to the board weakly, so a board with a unique name must be
// held elsewhere until the data has been read.
QMimeData* Pasteboard::createMimeData()
{
    return new PasteboardMime(shared_from_this(), d->changeCount, mimeFormatsFor(types()));
}

std::shared_ptr<Pasteboard> Pasteboard::fromMimeData(const QMimeData* mime)
{
    // Data that began in this process leads back to its own board, where private types and lazy
    // providers still work.
    if (auto ours = dynamic_cast<const PasteboardMime*>(mime)) {
        if (auto board = ours->board(); board && ours->isCurrent())
            return board;
    }
    auto board = pasteboardWithUniqueName();
    const QStringList types = typesFromMime(mime);
    // Declaring comes first, because it clears the entries. The values are then copied at once, so
    // the new board does not depend on the MIME object afterwards. A null object gives an empty
    // board.
    board->declareTypes(types, nullptr);
    for (const QString& t : types) {
        Entry e = entryFromMime(mime, t);
        if (e.kind != Entry::None)
            PasteboardAccess::state(*board).entries[t] = e;
    }
    return board;
}

} // namespace kit
