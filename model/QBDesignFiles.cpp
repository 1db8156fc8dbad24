#include "model/QBDesignFiles.h"

#include "common/QBNSColorExtensions.h"
#include "common/QBXMLData.h"
#include "common/QBXMLParser.h"
#include "common/XMLExtensions.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/FileFaults.h"
#include "kit/foundation/FileWrapper.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/UniqueFd.h"
#include "kit/foundation/WriteQueue.h"
#include "kit/textsystem/AttributedString.h"
#include "kit/textsystem/RTFReader.h"
#include "kit/textsystem/RTFWriter.h"
#include "kit/textsystem/TextStorage.h"
#include "model/QBDesignDocument.h"
#include "model/QBGraphicsItem.h"
#include "model/QBID3TagSubstitution.h"
#include "model/QBItemRegistry.h"
#include "model/services/QBShellServices.h"
#include "model/services/QBTextItemHooks.h"
#include "model/WFTrackTag.h"
#include "model/WFTracks.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <map>
#include <set>
#include <mutex>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

const QString QBDesignFiles::kDataFileName = QStringLiteral("data.xml");
const QByteArray QBDesignFiles::kXMLPrologue = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE QuillmarkDoc SYSTEM \"quillmarkdoc.dtd\">\n");
const QString QBDesignFiles::kDesignTag = QStringLiteral("Design");
const QString QBDesignFiles::kDesignElementTag = QStringLiteral("DesignElement");
const QString QBDesignFiles::kTracksTag = QStringLiteral("Tracks");
const QString QBDesignFiles::kQueryTextTag = QStringLiteral("QueryText");
const QString QBDesignFiles::kTrackTagsTag = QStringLiteral("TrackTags");
const QString QBDesignFiles::kTrackTagTag = QStringLiteral("TrackTag");
const QString QBDesignFiles::kLegacyTrackItem = QStringLiteral("QBTextTrackItem");
const QStringList QBDesignFiles::kItemClassNames = {
    QStringLiteral("QBRectItem"),  QStringLiteral("QBOvalItem"), QStringLiteral("QBLineItem"),
    QStringLiteral("QBImageItem"), QStringLiteral("QBTextItem"), QStringLiteral("QBTextRectItem")};

namespace {

const QString kFactoryAttribute = QStringLiteral("factory");
const QString kTypeAttribute = QStringLiteral("type");
const QString kTypesAttribute = QStringLiteral("types");
const QString kBackgroundAttribute = QStringLiteral("background");
const QString kCoreAttribute = QStringLiteral("core");
const QString kLeftPageAttribute = QStringLiteral("leftPageNumber");
const QString kRightPageAttribute = QStringLiteral("rightPageNumber");
const QString kTrue = QStringLiteral("TRUE");
const QString kFalse = QStringLiteral("FALSE");
const QString kDiscKind = QStringLiteral("Disc");
const QString kTextRectItem = QStringLiteral("QBTextRectItem");
const QString kTrackRegionAttribute = QStringLiteral("trackRegion");
const QString kAlphaAttribute = QStringLiteral("alpha");
// The insets of a custom hole whose value leaves them out.
constexpr float kDefaultInset = 6.0f;

// A hook a higher layer installs, read from any thread (templates are read
// on a loading thread).
template <class Function>
class InstalledHook {
public:
    void set(Function function)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        function_ = std::move(function);
    }
    Function get() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return function_;
    }

private:
    mutable std::mutex mutex_;
    Function function_;
};

InstalledHook<QBDesignFiles::PreviewTextHook>& previewHook()
{
    static InstalledHook<QBDesignFiles::PreviewTextHook> hook;
    return hook;
}

InstalledHook<QBDesignFiles::AlphaStringHook>& alphaHook()
{
    static InstalledHook<QBDesignFiles::AlphaStringHook> hook;
    return hook;
}

QString cFormat(const char* fmt, double a, double b)
{
    // Never the locale's decimal comma: the file format uses points.
    return QString::asprintf(fmt, a, b);
}

// The platform's float reading of a part of the core value: leading blanks,
// then the longest number; anything else reads as 0.
float readFloat(const QString& text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    char* end = nullptr;
    const double value = std::strtod(bytes.constData(), &end);
    if (end == bytes.constData() || !std::isfinite(value))
        return 0;
    return float(value);
}

// Saturated at the int range, as the item reader reads its numbers.
int readInt(const QString& text)
{
    return QBGraphicsItem::intValue(text);
}

QByteArray elementOpening(const QBDesignElement& element)
{
    QString line = QStringLiteral("<DesignElement type=\"%1\"").arg(escapeAttributeString(element.name()));
    if (const auto color = element.backgroundColor())
        line += QStringLiteral(" background=\"%1\"").arg(colorString(*color));
    const QBHoleSize hole = element.holeSize();
    if (QBEqualHoleSize(hole, LARGEHOLE))
        line += QStringLiteral(" core=\"FALSE\"");
    else if (QBEqualHoleSize(hole, SMALLHOLE))
        line += QStringLiteral(" core=\"TRUE\"");
    else if (hole.holeType == _OTHERHOLE)
        line += QStringLiteral(" core=\"%1\"").arg(cFormat("OTHER,%.2f,%.2f", QBGraphicsItem::fileNumber(hole.innerInset),
                                                                   QBGraphicsItem::fileNumber(hole.outerInset)));
    if (element.hasPageNumbers())
        line += QStringLiteral(" leftPageNumber=\"%1\" rightPageNumber=\"%2\"")
                    .arg(element.leftHalfPageNum())
                    .arg(element.rightHalfPageNum());
    line += QStringLiteral(">\n");
    return line.toUtf8();
}

QBHoleSize holeFromCore(const QString& value)
{
    if (value.compare(kTrue, Qt::CaseInsensitive) == 0)
        return SMALLHOLE;
    if (value.compare(kFalse, Qt::CaseInsensitive) == 0)
        return LARGEHOLE;
    const QStringList parts = value.split(QLatin1Char(','));
    QBHoleSize hole{_OTHERHOLE, kDefaultInset, kDefaultInset};
    if (parts.size() > 1)
        hole.innerInset = readFloat(parts[1]);
    if (parts.size() > 2)
        hole.outerInset = readFloat(parts[2]);
    return hole;
}

// An element the reader does not understand, as XML, with the package
// files any attribute in it names.
QBDesignElement::KeptXML keptXMLFor(const QBXMLData& node, size_t position, const QMap<QString, QByteArray>& files)
{
    QBDesignElement::KeptXML kept;
    kept.position = position;
    kept.xml = node.xmlRepresentation();
    std::vector<const QBXMLData*> pending{&node};
    while (!pending.empty()) {
        const QBXMLData* n = pending.back();
        pending.pop_back();
        const QMap<QString, QString> attributes = n->attributes();
        for (const QString& value : attributes) {
            const auto file = files.constFind(value);
            if (file != files.cend())
                kept.files.insert(value, file.value());
        }
        for (int i = 0; i < n->childCount(); ++i)
            pending.push_back(n->childAtIndex(i));
    }
    return kept;
}

} // namespace

void QBDesignFiles::setPreviewTextHook(PreviewTextHook hook) { previewHook().set(std::move(hook)); }
QBDesignFiles::PreviewTextHook QBDesignFiles::previewTextHook() { return previewHook().get(); }
void QBDesignFiles::setAlphaStringHook(AlphaStringHook hook) { alphaHook().set(std::move(hook)); }
QBDesignFiles::AlphaStringHook QBDesignFiles::alphaStringHook() { return alphaHook().get(); }

// ---- writing

std::optional<QByteArray> QBDesignDocument::dataRepresentation(const QString&, kit::FileResult*)
{
    if (!fileWrappers_)
        fileWrappers_ = std::make_shared<QBPackageFiles>();
    QBPackageFiles& context = *fileWrappers_;

    QByteArray data = QBDesignFiles::kXMLPrologue;
    data += editModeChanges() == 0 ? QByteArrayLiteral("<Design version=\"2.0\" factory=\"TRUE\">\n")
                                   : QByteArrayLiteral("<Design version=\"2.0\">\n");

    // The files that kept XML names come first, under their own names, so
    // that no picture written afterwards takes one of those names.
    auto keepFiles = [&](const QBDesignElement::KeptXML& kept) {
        for (auto it = kept.files.cbegin(); it != kept.files.cend(); ++it)
            if (!context.files.contains(it.key()))
                context.files.insert(it.key(), it.value());
    };
    for (const QBDesignElement::KeptXML& kept : keptXML_)
        keepFiles(kept);
    for (const QBDesignElementPtr& element : designElements_)
        for (const QBDesignElement::KeptXML& kept : element->keptXML())
            keepFiles(kept);

    const QBDesignFiles::PreviewTextHook preview = QBDesignFiles::previewTextHook();
    // The processor the preview already uses, as it is: refreshing the
    // preview state first would reset every text item's preview on the
    // canvas at each save, under an edit in progress. The search text is
    // then the text the user sees.
    QBTagProcessor* processor = trackPreview_ ? tagProcessor_.get() : nullptr;
    QString searchText;
    for (const QBDesignElementPtr& element : designElements_) {
        data += elementOpening(*element);
        context.designElement = element.get();
        // A copy: an item may not change the list, but a picture item may
        // run code that does, and the writer must not walk freed storage.
        const QBObjectList items = element->objectList();
        // Kept XML goes back after as many items as preceded it when read
        // (at the end when the element now holds fewer).
        const std::vector<QBDesignElement::KeptXML>& kept = element->keptXML();
        auto writeKept = [&](size_t position, bool last) {
            for (const QBDesignElement::KeptXML& k : kept)
                if (k.position == position || (last && k.position > position))
                    data += k.xml + '\n';
        };
        writeKept(0, items.empty());
        size_t written = 0;
        for (const QBGraphicsItemPtr& item : items) {
            if (preview) {
                if (const std::optional<QString> text = preview(*item, processor); text && !text->isEmpty()) {
                    if (!searchText.isEmpty())
                        searchText += QLatin1Char('\n');
                    searchText += *text;
                }
            }
            item->appendStringRepresentation(data, context);
            ++written;
            writeKept(written, written == items.size());
        }
        context.designElement = nullptr;
        data += QByteArrayLiteral("</DesignElement>\n");
    }
    for (const QBDesignElement::KeptXML& kept : keptXML_)
        data += kept.xml + '\n';
    if (savesTracks() && tracks())
        tracks()->writeData(data, context.files);
    if (!searchText.isEmpty()) {
        const QByteArray rtf = kit::RTFWriter::write(kit::AttributedString(searchText));
        data += "<QueryText>" + escapeString(QString::fromUtf8(rtf)).toUtf8() + "</QueryText>\n";
    }
    data += QByteArrayLiteral("</Design>\n");
    return data;
}

std::shared_ptr<kit::FileWrapper> QBDesignDocument::fileWrapperRepresentation(const QString& type,
                                                                             kit::FileResult* error)
{
    fileWrappers_ = std::make_shared<QBPackageFiles>();
    const std::optional<QByteArray> data = dataRepresentation(type, error);
    if (!data || data->isEmpty()) {
        kit::log(QStringLiteral("Failed to generate written description for: %1").arg(computedFilename()));
        if (error)
            *error = kit::FileResult::failure(QStringLiteral("no description of the design"));
        return nullptr;
    }
    fileWrappers_->files.insert(QBDesignFiles::kDataFileName, *data);
    // The side table lives only while the package is being made.
    fileWrappers_->fileInfo = {};
    // Files whose bytes the package already held, under this name or
    // another, carry the file that held them, so that the writer need not
    // write them again.
    std::multimap<qsizetype, const kit::FileWrapper*> onDiskBySize;
    for (const auto& [name, file] : packageOnDisk_)
        if (file->source())
            onDiskBySize.emplace(file->regularFileContents().size(), file.get());
    const auto sameBytes = [](const QByteArray& a, const QByteArray& b) {
        return a.size() == b.size() && (a.constData() == b.constData() || a == b);
    };
    kit::FileWrapper::Children children;
    for (auto it = fileWrappers_->files.cbegin(); it != fileWrappers_->files.cend(); ++it) {
        auto file = kit::FileWrapper::regularFile(it.value());
        const auto same = packageOnDisk_.find(it.key());
        if (same != packageOnDisk_.end() && same->second->source()
            && sameBytes(same->second->regularFileContents(), it.value())) {
            file->setSource(same->second->source());
        } else {
            const auto [from, to] = onDiskBySize.equal_range(it.value().size());
            for (auto candidate = from; candidate != to; ++candidate)
                if (sameBytes(candidate->second->regularFileContents(), it.value())) {
                    file->setSource(candidate->second->source());
                    break;
                }
        }
        children[it.key()] = file;
    }
    return kit::FileWrapper::directory(children);
}

// ---- reading

kit::FileResult QBDesignDocument::readFromFileWrapper(const kit::FileWrapper& wrapper, const QString& type)
{
    if (!wrapper.isDirectory()) {
        packageUnreadable_ = true;
        kit::log(QStringLiteral("Design package is not a folder: %1").arg(computedFilename()));
        return kit::FileResult::failure(QStringLiteral("The design package is not a folder."));
    }
    auto files = std::make_shared<QBPackageFiles>();
    kit::FileWrapper::Children onDisk;
    for (const auto& [name, child] : wrapper.fileWrappers())
        if (child && child->isRegularFile()) {
            files->files.insert(name, child->regularFileContents());
            onDisk[name] = child;
        }
    const auto dataFile = files->files.constFind(QBDesignFiles::kDataFileName);
    if (dataFile == files->files.cend()) {
        packageUnreadable_ = true;
        kit::log(QStringLiteral("Design package has no %1: %2").arg(QBDesignFiles::kDataFileName, computedFilename()));
        return kit::FileResult::failure(QStringLiteral("The design package holds no description."));
    }
    std::shared_ptr<QBPackageFiles> previous = fileWrappers_;
    fileWrappers_ = files;
    const kit::FileResult result = loadDataRepresentation(dataFile.value(), type);
    if (!result) {
        fileWrappers_ = previous;
        return result;
    }
    fileWrappers_->fileInfo = {};
    packageOnDisk_ = std::move(onDisk);
    updateChangeCount(ChangeCleared);
    return result;
}

kit::FileResult QBDesignDocument::loadDataRepresentation(const QByteArray& data, const QString&)
{
    const std::unique_ptr<QBXMLParser> parser = QBXMLParser::parse(data);
    const QBXMLData* root = parser ? parser->root() : nullptr;
    if (!root || root->nodeString() != QBDesignFiles::kDesignTag) {
        // Left unread: a later save must not replace the package with an
        // empty design.
        packageUnreadable_ = true;
        kit::log(QStringLiteral("Failed to read design: %1").arg(computedFilename()));
        return kit::FileResult::failure(QStringLiteral("The design description could not be read."));
    }
    extractDesign(*root);
    setLoadedFromFile(true);
    packageUnreadable_ = false;
    return kit::FileResult();
}

void QBDesignDocument::extractDesign(const QBXMLData& root)
{
    const std::optional<QString> factory = root.objectForKey(kFactoryAttribute);
    setEditModeChanges(factory && factory->compare(kTrue, Qt::CaseInsensitive) == 0 ? 0 : 1);

    designElements_.clear();
    currentDesignElement_.reset();
    keptXML_.clear();
    if (!fileWrappers_)
        fileWrappers_ = std::make_shared<QBPackageFiles>();

    for (int i = 0; i < root.childCount(); ++i) {
        const QBXMLData* child = root.childAtIndex(i);
        if (!child)
            continue;
        if (child->nodeString() == QBDesignFiles::kDesignElementTag) {
            const QString type = child->objectForKey(kTypeAttribute).value_or(QString());
            if (!extractDesignElement(*child, type))
                keptXML_.push_back(keptXMLFor(*child, 0, fileWrappers_->files));
        } else if (child->nodeString() == QBDesignFiles::kTracksTag) {
            if (auto tracks = WFTracks::extractTracks(child, child->objectForKey(kTypesAttribute).value_or(QString()),
                                                      fileWrappers_->files))
                setTracks(tracks);
        } else if (child->nodeString() != QBDesignFiles::kQueryTextTag) {
            // The search text is made anew at every save; anything else is
            // kept as read.
            keptXML_.push_back(keptXMLFor(*child, 0, fileWrappers_->files));
        }
    }

    if (designElements_.empty())
        addDesignElement(QBDesignElement::designElementWithName(kDiscKind, this));
    QBDesignElementPtr current = nthDesignElementNamed(kDiscKind, 0);
    currentDesignElement_ = current ? current : designElements_.front();
}

bool QBDesignDocument::extractDesignElement(const QBXMLData& node, const QString& type)
{
    QBDesignElementPtr element = QBDesignElement::designElementWithName(type, this);
    // An element without a known label kind could be neither drawn nor
    // printed; the writer never makes one. The caller keeps its XML.
    if (type.isEmpty() || !element->labelSpec()) {
        kit::log(QStringLiteral("Kept a design element of unknown kind \"%1\" unread").arg(type));
        return false;
    }
    addDesignElement(element);

    // The writer leaves the attribute out only for an element without a
    // background, so its absence reads as none rather than a new element's
    // white.
    const auto background = node.objectForKey(kBackgroundAttribute);
    element->setBackgroundColor(background ? colorWithString(*background) : std::nullopt);
    if (const auto core = node.objectForKey(kCoreAttribute))
        element->setHoleSize(holeFromCore(*core));
    const auto left = node.objectForKey(kLeftPageAttribute);
    const auto right = node.objectForKey(kRightPageAttribute);
    if (left)
        element->setLeftHalfPageNum(readInt(*left), right ? readInt(*right) : 0);
    else if (right)
        element->setLeftHalfPageNum(0, readInt(*right));

    QBObjectList& list = element->objectList();
    std::vector<std::shared_ptr<WFTrackTag>> trackTags;
    std::vector<LegacyTrackItem> legacyItems;
    std::array<bool, kLegacyRegionCount> regionsPresent{};
    size_t itemsRead = 0;
    // Background items stay before foreground items whatever the file
    // order: each item goes just after the last item of its layer. With the
    // usual two layers that is a stable split into two runs, made in one
    // pass; any other layer takes the general placement from then on.
    QBObjectList backgroundRun;
    QBObjectList foregroundRun;
    bool split = list.empty();
    const auto joinRuns = [&] {
        list.insert(list.end(), std::make_move_iterator(backgroundRun.begin()), std::make_move_iterator(backgroundRun.end()));
        list.insert(list.end(), std::make_move_iterator(foregroundRun.begin()), std::make_move_iterator(foregroundRun.end()));
        backgroundRun.clear();
        foregroundRun.clear();
    };
    for (int i = 0; i < node.childCount(); ++i) {
        const QBXMLData* child = node.childAtIndex(i);
        if (!child)
            continue;
        QString className = child->nodeString();
        if (className == QBDesignFiles::kTrackTagsTag) {
            trackTags = extractTrackTags(*child);
            continue;
        }
        const bool legacy = className == QBDesignFiles::kLegacyTrackItem;
        if (legacy)
            className = kTextRectItem;
        QBGraphicsItemPtr item;
        if (QBDesignFiles::kItemClassNames.contains(className))
            item = QBItemRegistry::shared().makeItem(className, child->packedAttributes(), child->textData(), *fileWrappers_);
        if (!item) {
            // A class nobody registered here (or that could not be made):
            // kept as read, so that a save writes it back in its place.
            kit::log(QStringLiteral("Kept an item element \"%1\" that cannot be read here").arg(child->nodeString()));
            element->addKeptXML(keptXMLFor(*child, itemsRead, fileWrappers_->files));
            continue;
        }
        ++itemsRead;
        if (split && (item->layer() == 0 || item->layer() == 1)) {
            (item->layer() == 0 ? backgroundRun : foregroundRun).push_back(item);
        } else {
            if (split) {
                joinRuns();
                split = false;
            }
            const int index = element->maxIndexForLayer(item->layer()) + 1;
            list.insert(list.begin() + std::clamp(index, 0, int(list.size())), item);
        }

        if (legacy) {
            const int region = readInt(child->objectForKey(kTrackRegionAttribute).value_or(QString()));
            if (region >= 0 && region < kLegacyRegionCount)
                regionsPresent[size_t(region)] = true;
            const bool remembered = legacyItems.size() < size_t(kLegacyRegionCount);
            legacyItems.push_back({item, remembered ? std::optional<int>(region) : std::nullopt});
        }
    }
    if (split)
        joinRuns();
    if (!legacyItems.empty() && !trackTags.empty())
        upgradeLegacyTrackItems(element.get(), legacyItems, trackTags, regionsPresent);
    return true;
}

std::vector<std::shared_ptr<WFTrackTag>> QBDesignDocument::extractTrackTags(const QBXMLData& node)
{
    std::vector<std::shared_ptr<WFTrackTag>> result;
    const QBDesignFiles::AlphaStringHook applyAlpha = QBDesignFiles::alphaStringHook();
    for (int i = 0; i < node.childCount(); ++i) {
        const QBXMLData* child = node.childAtIndex(i);
        if (!child || child->nodeString() != QBDesignFiles::kTrackTagTag)
            continue;
        std::optional<kit::MutableAttributedString> text = kit::RTFReader::read(child->textData());
        if (!text) {
            // A tag whose text is not RTF still holds its place in the
            // chain, so the later tags keep their order.
            kit::log(QStringLiteral("A legacy track tag is not RTF; read as empty"));
            text = kit::MutableAttributedString();
        }
        if (const auto alpha = child->objectForKey(kAlphaAttribute); alpha && applyAlpha)
            applyAlpha(*text, *alpha);
        if (auto tag = QBID3TagSubstitution::withLocalizedTagsFromID3(*text))
            result.push_back(std::move(tag));
    }
    return result;
}

void QBDesignDocument::upgradeLegacyTrackItems(QBDesignElement* element, const std::vector<LegacyTrackItem>& items,
                                               const std::vector<std::shared_ptr<WFTrackTag>>& trackTags,
                                               const std::array<bool, kLegacyRegionCount>& regionsPresent)
{
    // One chain carries what the fixed regions showed: a repeated block of
    // every track tag, each moving on to the next track.
    kit::MutableAttributedString text{kit::AttributedString(QBID3TagSubstitution::repeatToggleTag())};
    for (size_t i = 0; i < trackTags.size(); ++i) {
        if (i > 0)
            text.appendAttributedString(kit::AttributedString(QBID3TagSubstitution::incrementTag()));
        if (const auto& storage = trackTags[i]->trackTag())
            text.appendAttributedString(*storage);
    }
    auto hooks = [](const QBGraphicsItemPtr& item) { return dynamic_cast<QBTextItemHooks*>(item.get()); };
    if (QBTextItemHooks* first = hooks(items.front().item))
        first->replaceTextStorage(text);
    for (size_t i = 0; i + 1 < items.size(); ++i)
        if (QBTextItemHooks* box = hooks(items[i].item))
            box->linkTo(items[i + 1].item, element);

    const auto present = [&](int region) { return regionsPresent[size_t(region)]; };
    for (const LegacyTrackItem& legacy : items) {
        QBTextItemHooks* box = hooks(legacy.item);
        if (!box)
            continue;
        box->setShrinkToFit(true);
        // A region whose facing region is also used takes the mirrored
        // alignment.
        bool oppose = false;
        switch (legacy.region.value_or(-1)) {
        case 7: oppose = present(0) || present(2) || present(6); break;
        case 1: oppose = present(0) || present(6); break;
        case 3: oppose = present(2) || present(6); break;
        default: break;
        }
        if (oppose)
            box->setOpposeTextAlignment(true);
    }
}

// ---- saving and renaming

namespace {

// Whether `path` lies below `root` with no symbolic link among the parts
// below the root that exist: a link planted in the library is never
// followed out of it.
bool isInsideWithoutLinks(const QString& path, const QString& root)
{
    if (root.isEmpty() || !path.startsWith(root + QLatin1Char('/')) || !kit::Paths::isUnder(path, root))
        return false;
    const QStringList parts = path.mid(root.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = root;
    for (const QString& part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        current += QLatin1Char('/') + part;
        struct stat st;
        if (::lstat(QFile::encodeName(current).constData(), &st) != 0)
            return errno == ENOENT;
        if (S_ISLNK(st.st_mode))
            return false;
    }
    return true;
}

// Makes the missing folders from `root` down to `folder`, noting each one
// made so that a failure can take them away again.
kit::FileResult makeFolders(const QString& folder, const QString& root, std::vector<QString>* made)
{
    // The library folder itself stays once made, for the user alone.
    if (kit::FileResult r = kit::FileManager::defaultManager().createDirectoryAtPath(root, true, kit::Paths::kOwnFolderMode); !r)
        return r;
    QString current = root;
    for (const QString& part : folder.mid(root.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + part;
        struct stat st;
        if (::lstat(QFile::encodeName(current).constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return kit::FileResult::failure(QStringLiteral("Not a folder: %1").arg(current), ENOTDIR);
            continue;
        }
        if (kit::FileResult r = kit::FileManager::defaultManager().createDirectoryAtPath(current); !r)
            return r;
        made->push_back(current);
    }
    return {};
}

// Saves a package over the one already at `path` by changing only what
// changed: files it lacks are added, then data.xml is replaced in one rename
// and the folder synced, then the files the design no longer names are
// removed. Before that rename the folder still holds the old design whole
// (an added file is named by nothing yet); after it, the new one. An added
// file whose bytes a file about to be removed holds (a picture the design
// now names otherwise) is that file linked under the new name, neither
// written nor synced again. With the pictures unchanged this costs two syncs
// (data.xml and the folder) instead of one per file. Answers nothing when the
// package cannot be updated this way (no folder there, something other than
// a file in it, or a file whose bytes changed); the caller then writes the
// whole package anew.
std::optional<kit::FileResult> updatePackageInPlace(const QString& path, const kit::FileWrapper& package)
{
    const kit::FileWrapper::Children& children = package.fileWrappers();
    const auto data = children.find(QBDesignFiles::kDataFileName);
    if (!package.isDirectory() || data == children.end() || !data->second->isRegularFile())
        return std::nullopt;
    kit::UniqueFd dir(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid())
        return std::nullopt;

    // What the folder holds now: visible names only, as a package is read.
    QStringList present;
    {
        const int listFd = ::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0);
        DIR* listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!listing) {
            if (listFd >= 0)
                ::close(listFd);
            return std::nullopt;
        }
        errno = 0;
        while (dirent* entry = ::readdir(listing)) {
            const QString name = QFile::decodeName(entry->d_name);
            if (kit::Paths::isValidName(name))
                present.append(name);
        }
        const int listError = errno;
        ::closedir(listing);
        if (listError != 0)
            return std::nullopt;
    }
    std::vector<QString> stale;
    for (const QString& name : present) {
        struct stat st;
        if (::fstatat(dir.get(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(st.st_mode))
            return std::nullopt;
        if (!children.count(name))
            stale.push_back(name);
    }
    std::vector<QString> added;
    for (const auto& [name, child] : children) {
        if (!child || !child->isRegularFile() || !kit::Paths::isValidName(name))
            return std::nullopt;
        if (name == QBDesignFiles::kDataFileName)
            continue;
        if (present.contains(name)) {
            if (!child->isHeldBy(dir.get(), path, name))
                return std::nullopt;
        } else {
            added.push_back(name);
        }
    }

    // The stale file an added one can be linked from: its source, when that
    // is a file of this folder about to be removed and used by no other.
    const QString prefix = path + QLatin1Char('/');
    std::set<QString> linkedFrom;
    const auto staleSource = [&](const kit::FileWrapper& child) -> QString {
        if (!child.source() || !child.source()->path.startsWith(prefix))
            return {};
        const QString name = child.source()->path.mid(prefix.size());
        if (std::find(stale.begin(), stale.end(), name) == stale.end() || linkedFrom.count(name)
            || !child.isHeldBy(dir.get(), path, name))
            return {};
        return name;
    };

    kit::FileManager& fm = kit::FileManager::defaultManager();
    const auto removeAdded = [&](size_t count) {
        for (size_t i = 0; i < count; ++i)
            (void)kit::faultableUnlinkat(dir.get(), QFile::encodeName(added[i]).constData(), 0);
    };
    for (size_t i = 0; i < added.size(); ++i) {
        const kit::FileWrapper& child = *children.at(added[i]);
        if (const QString from = staleSource(child); !from.isEmpty()) {
            if (kit::faultableLinkat(dir.get(), QFile::encodeName(from).constData(), dir.get(),
                                     QFile::encodeName(added[i]).constData())
                == 0) {
                linkedFrom.insert(from);
                continue;
            }
            // No hard links here (or the name was taken meanwhile): written.
        }
        if (kit::FileResult r = fm.createFileAtPath(prefix + added[i], child.regularFileContents(), 0666,
                                                    kit::FileManager::ModeUse::LessUmask,
                                                    kit::FileManager::FolderSync::ByCaller);
            !r) {
            removeAdded(i);
            return r;
        }
    }
    if (kit::FileResult r = fm.createFileAtPath(prefix + QBDesignFiles::kDataFileName,
                                                data->second->regularFileContents(), 0666,
                                                kit::FileManager::ModeUse::LessUmask,
                                                kit::FileManager::FolderSync::ByCaller);
        !r) {
        removeAdded(added.size());
        return r;
    }
    // The new data.xml is in place; the sync makes its name and the added
    // files' names last.
    if (kit::faultableFsync(dir.get()) != 0)
        return kit::FileResult::systemFailure(QStringLiteral("Cannot write"), path, errno);
    for (const QString& name : stale)
        if (kit::faultableUnlinkat(dir.get(), QFile::encodeName(name).constData(), 0) != 0)
            kit::log(QStringLiteral("Saved %1 but could not remove %2 from it").arg(path, name));
    return kit::FileResult();
}

// Removes the folders makeFolders made, deepest first, as long as they are
// empty.
void removeMadeFolders(const std::vector<QString>& made)
{
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        if (::rmdir(QFile::encodeName(*it).constData()) != 0)
            break;
}

} // namespace

namespace {

// Writes `package` over or in place of the package at `path`.
// The wrapper is only read (its names are left as they are).
kit::FileResult writePackageFiles(const QString& path, kit::FileWrapper& package)
{
    if (std::optional<kit::FileResult> updated = updatePackageInPlace(path, package))
        return *updated;
    return package.writeToFile(path, true, false);
}

// What the package's files are stamped with now that they are written: a
// file this save wrote or linked has just changed, so its stamp proves
// nothing and the next save compares its bytes; an untouched one keeps
// proving itself unchanged.
std::map<QString, std::optional<kit::FileStamp>> stampsOf(const QString& path, const kit::FileWrapper& package)
{
    std::map<QString, std::optional<kit::FileStamp>> stamps;
    for (const auto& [name, file] : package.fileWrappers())
        stamps[name] = kit::FileStamp::ofPath(path + QLatin1Char('/') + name);
    return stamps;
}

} // namespace

// One save of a design on its way to the disk: the bytes taken on the main
// thread, then what the writer found.
struct QBDesignDocument::PendingSave {
    QString path;
    std::shared_ptr<kit::FileWrapper> package;
    // The document's edits when its bytes were taken.
    quint64 changeSerial = 0;
    // Set by the writer: the job ran (a later save of the same package may
    // have taken its place before it started), and the files' stamps.
    std::atomic<bool> ran{false};
    std::map<QString, std::optional<kit::FileStamp>> stamps;
};

void QBDesignDocument::takeWrittenPackage(const QString& path, const kit::FileWrapper& package,
                                          const std::map<QString, std::optional<kit::FileStamp>>& stamps)
{
    kit::FileWrapper::Children onDisk;
    for (const auto& [name, file] : package.fileWrappers()) {
        auto held = kit::FileWrapper::regularFile(file->regularFileContents());
        const auto stamp = stamps.find(name);
        if (stamp != stamps.end() && stamp->second)
            held->setSource(kit::FileWrapper::Source{path + QLatin1Char('/') + name, *stamp->second});
        onDisk[name] = held;
    }
    packageOnDisk_ = std::move(onDisk);
}

kit::FileResult QBDesignDocument::writePackage(const QString& path)
{
    kit::FileResult failure;
    const std::shared_ptr<kit::FileWrapper> package = fileWrapperRepresentation(kDesignDocumentType, &failure);
    if (!package)
        return failure.ok() ? kit::FileResult::failure(QStringLiteral("The design could not be written.")) : failure;
    const kit::FileResult result = writePackageFiles(path, *package);
    if (result)
        takeWrittenPackage(path, *package, stampsOf(path, *package));
    return result;
}

void QBDesignDocument::reportSaveFailure(const QString& path, const kit::FileResult& result)
{
    lastSaveFailed_ = true;
    kit::log(QStringLiteral("Could not save the design %1: %2").arg(path, result.message()));
    // The user is told the system's own reason (a full disk, no permission),
    // not the paths of the temporary files it happened in.
    const QString reason =
        result.errorCode() ? QString::fromLocal8Bit(std::strerror(result.errorCode())) : result.message();
    QBShellServices::shared().failedToSaveNotify(lastComponentOfFileName(), reason);
}

bool QBDesignDocument::saveDocument()
{
    const QString path = computedFilename();
    const QString root = kit::Paths::userApplicationFolder();
    kit::FileResult failure;
    std::shared_ptr<kit::FileWrapper> package;
    if (packageUnreadable_) {
        kit::log(QStringLiteral("Refused to save over a design that could not be read: %1").arg(path));
        failure = kit::FileResult::failure(QStringLiteral("The design on disk could not be read."));
    } else if (path.isEmpty() || !kit::Paths::isUnder(path, root)) {
        failure = kit::FileResult::failure(QStringLiteral("The design's name is not a valid file name."));
    } else if (pendingSave_ && pendingSave_->path == path && pendingSave_->changeSerial == changeSerial_) {
        // What is in memory is on its way already.
        return true;
    } else {
        setFileName(QString());
        setFileType(kDesignDocumentType);
        // The bytes are taken here, on the main thread; the disk is the
        // writer's.
        try {
            package = fileWrapperRepresentation(kDesignDocumentType, &failure);
            if (!package && failure.ok())
                failure = kit::FileResult::failure(QStringLiteral("The design could not be written."));
        } catch (const std::exception& e) {
            failure = kit::FileResult::failure(QString::fromUtf8(e.what()));
        } catch (...) {
            failure = kit::FileResult::failure(QStringLiteral("The design could not be written."));
        }
    }
    if (!package) {
        reportSaveFailure(path, failure);
        return false;
    }

    auto save = std::make_shared<PendingSave>();
    save->path = path;
    save->package = package;
    save->changeSerial = changeSerial_;
    pendingSave_ = save;
    kit::WriteQueue::files().enqueue(
        {path,
         [save, root]() -> kit::FileResult {
             save->ran = true;
             std::vector<QString> made;
             kit::FileResult result;
             try {
                 if (!isInsideWithoutLinks(save->path, root))
                     return kit::FileResult::failure(QStringLiteral("The design's name is not a valid file name."));
                 result = makeFolders(QFileInfo(save->path).path(), root, &made);
                 // Checked again now that the folders exist.
                 if (result && !isInsideWithoutLinks(save->path, root))
                     result = kit::FileResult::failure(QStringLiteral("The design's folder left the library."));
                 if (result)
                     result = writePackageFiles(save->path, *save->package);
                 if (result)
                     save->stamps = stampsOf(save->path, *save->package);
             } catch (const std::exception& e) {
                 result = kit::FileResult::failure(QString::fromUtf8(e.what()));
             } catch (...) {
                 result = kit::FileResult::failure(QStringLiteral("The design could not be written."));
             }
             // A failed save leaves nothing behind, not even its folders.
             if (!result)
                 removeMadeFolders(made);
             return result;
         },
         std::shared_ptr<const kit::FileWrapper>(package), true,
         [weak = weak_from_this(), save](const kit::FileResult& result) {
             if (const auto document = std::dynamic_pointer_cast<QBDesignDocument>(weak.lock()))
                 document->finishSave(save, result);
         }});
    return true;
}

void QBDesignDocument::finishSave(const std::shared_ptr<PendingSave>& save, const kit::FileResult& result)
{
    // A save replaced by a later one before it started: that one answers.
    if (!save->ran)
        return;
    if (pendingSave_ == save)
        pendingSave_.reset();
    if (!result) {
        // The design stays edited and in memory; the next save tries again.
        reportSaveFailure(save->path, result);
        return;
    }
    lastSaveFailed_ = false;
    takeWrittenPackage(save->path, *save->package, save->stamps);
    // The package now holds what was in memory when the save began: reading
    // it again would only put new objects in place of those the editor
    // shows. Marked saved only when nothing changed since then.
    setLoadedFromFile(true);
    if (changeSerial_ == save->changeSerial)
        updateChangeCount(ChangeCleared);
}

bool QBDesignDocument::isSavePending() const
{
    return pendingSave_ != nullptr;
}

bool QBDesignDocument::finishPendingSaves(int timeoutMs)
{
    kit::WriteQueue& queue = kit::WriteQueue::files();
    const bool ended = queue.flush(timeoutMs);
    queue.deliverCompletions();
    return ended;
}

bool QBDesignDocument::settlePendingSave(const QString& path, int timeoutMs)
{
    kit::WriteQueue& queue = kit::WriteQueue::files();
    if (path.isEmpty() || !queue.isPending(path))
        return true;
    const bool ended = queue.waitFor(path, timeoutMs);
    queue.deliverCompletions();
    if (!ended)
        kit::log(QStringLiteral("The write of %1 did not end in time").arg(path));
    return ended;
}

bool QBDesignDocument::renameDocument(const QString& newName)
{
    const QString canonicalName = kit::Paths::canonicalName(newName);
    const QString oldPath = computedFilename();
    const QString newPath = computedFilenameWithName(canonicalName);
    if (newPath.isEmpty())
        return false;

    const QString root = kit::Paths::userApplicationFolder();
    kit::FileManager& fm = kit::FileManager::defaultManager();
    struct stat st;
    const bool hasPackage = !oldPath.isEmpty() && ::lstat(QFile::encodeName(oldPath).constData(), &st) == 0;
    if (hasPackage && oldPath != newPath) {
        // The writer must not write into a package that moved meanwhile.
        (void)settlePendingSave(oldPath);
        if (!S_ISDIR(st.st_mode) || !isInsideWithoutLinks(oldPath, root) || !isInsideWithoutLinks(newPath, root)) {
            kit::log(QStringLiteral("Not renamed: %1 or %2 is not a package inside the library").arg(oldPath, newPath));
            return false;
        }
        // Another design's package is never removed to make room.
        if (::lstat(QFile::encodeName(newPath).constData(), &st) == 0 || errno != ENOENT) {
            kit::log(QStringLiteral("Not renamed: a design already exists at %1").arg(newPath));
            return false;
        }
        std::vector<QString> made;
        if (!makeFolders(QFileInfo(newPath).path(), root, &made) || !isInsideWithoutLinks(newPath, root)) {
            removeMadeFolders(made);
            return false;
        }
        // Through a hidden complete copy beside the old package: should the
        // process stop in between, recoverInterruptedReplacements puts the
        // design back under its old name.
        const QString intermediate = kit::FileManager::keptCopySiblingPath(oldPath);
        if (intermediate.isEmpty() || !fm.renameNoReplace(oldPath, intermediate)) {
            removeMadeFolders(made);
            return false;
        }
        if (!fm.renameNoReplace(intermediate, newPath)) {
            // Back to where the design's name says it is, so it stays found.
            if (!fm.renameNoReplace(intermediate, oldPath))
                kit::log(QStringLiteral("Could not move %1 back to %2").arg(intermediate, oldPath));
            removeMadeFolders(made);
            return false;
        }
    }
    setName(canonicalName);
    return true;
}
