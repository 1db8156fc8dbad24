/*
 * Keeps one label's items, hole and background consistent for drawing code and scripts. The label
 * kind is looked up from the stored type string at each use, and hole handling, export sizes and
 * sort order all follow from it. Item lookups scan the list from back to front and answer
 * positions in it, while the text-root lookup keeps a per-thread map between calls. The script
 * setters change the element first and then tell the canvas or the Edit panel, if that shows the
 * same document. An export resolves its arguments to complete settings, has the controller render
 * to memory and only then writes the file.
 */
#include "model/QBDesignElement.h"
#include "model/QBItemListKey.h"

#include "model/QBElementThumbImage.h"
#include "model/services/QBDesignFocusViewInterface.h"
#include "model/services/QBEditFunctionViewInterface.h"
#include "common/QBNSColorExtensions.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"
#include "model/QBDesignDocument.h"
#include "model/QBGraphicsItem.h"
#include "model/services/QBShellServices.h"
#include "model/services/QBTextItemHooks.h"
#include "model/QBUUID.h"
#include "model/services/WFExportControllerInterface.h"

#include <QDir>

#include <algorithm>
#include <unordered_map>

namespace {

// Separator of the scripting form of a background colour.
const QString kColorComponentSeparator = QStringLiteral(", ");
// The alpha appended to a colour given by three components.
const QString kOpaqueAlpha = QStringLiteral("1");

// Script export limits and defaults.
constexpr float kMaxExportSizeFactor = 5;
// The limits are tests, not clamps: a ppi of 5000 or 0 becomes 300, and a quality of 0 or 101
// becomes 95.
constexpr int kMinExportPPI = 1;
constexpr int kMaxExportPPI = 4800;
constexpr int kDefaultExportPPI = 300;
constexpr int kMinExportQuality = 1;
constexpr int kMaxExportQuality = 100;
constexpr int kDefaultExportQuality = 95;
// Compression codes handed to the export controller.
constexpr int kTIFFCompressionNone = 1;
constexpr int kTIFFCompressionLZW = 5;

const QString kExportWriteFailed = QStringLiteral("Export could not write %1: %2");

// "~" and "~/..." name the home folder; "." and ".." are resolved.
QString standardizedPath(const QString& path)
{
    QString p = path;
    // Only these two forms are expanded; a path such as "~other/x" keeps its tilde. mid(1) keeps
    // the slash, so "~/a/../b.pdf" becomes the home folder plus "/a/../b.pdf", which cleanPath
    // shortens to "b.pdf" in the home folder. cleanPath works on the text alone and does not
    // follow links on disk.
    if (p == QStringLiteral("~"))
        p = kit::Paths::homeFolder();
    else if (p.startsWith(QStringLiteral("~/")))
        p = kit::Paths::homeFolder() + p.mid(1);
    return QDir::cleanPath(p);
}

} // namespace

std::shared_ptr<QBDesignElement> QBDesignElement::designElementWithName(const QString& name,
                                                                        QBDesignDocument* document)
{
    return std::make_shared<QBDesignElement>(name, document);
}

QBDesignElement::QBDesignElement(const QString& name, QBDesignDocument* document)
    : name_(name), backgroundColor_(kit::Color::calibratedRGB(1, 1, 1, 1)), document_(document)
{
    // Without a document the liveness handle stays empty, which counts as expired, so document()
    // answers null and the identifier stays 0.
    if (document) {
        documentAlive_ = document->alive_;
        uID_ = document->generateDesignElementID();
    }
    // Reads name_, which the initialiser list has already set. Among circular kinds only the one
    // named by disc() starts with the large hole.
    const QBLabelSpecPtr spec = labelSpec();
    if (spec && spec->isCircular())
        holeSize_ = name == QBLabelSpec::disc() ? LARGEHOLE : SMALLHOLE;
    else
        holeSize_ = NOHOLE;
}

QBDesignElement::~QBDesignElement() = default;

QBLabelSpecPtr QBDesignElement::labelSpec() const
{
    return QBLabelSpec::getSpecType(name_);
}

void QBDesignElement::setHoleSize(QBHoleSize holeSize)
{
    const QBLabelSpecPtr spec = labelSpec();
    if (spec && spec->isCircular())
        holeSize_ = holeSize;
}

QBHoleSize QBDesignElement::holeSize() const
{
    // The kind is tested again on reading because setName can change it after a hole was stored;
    // the stored value then stays but is hidden until the kind is circular again.
    const QBLabelSpecPtr spec = labelSpec();
    return spec && spec->isCircular() ? holeSize_ : NOHOLE;
}

QBDesignDocument* QBDesignElement::document() const
{
    // The raw pointer is handed out only while the handle lives. This does not extend the
    // document's life, so callers must not keep the result beyond it.
    return documentAlive_.expired() ? nullptr : document_;
}

bool QBDesignElement::containsGraphicsItem(const QBGraphicsItem* item) const
{
    // The list may hold null entries, which a null argument would otherwise match.
    if (!item)
        return false;
    return std::any_of(objectList_.begin(), objectList_.end(),
                       [item](const QBGraphicsItemPtr& p) { return p.get() == item; });
}

int QBDesignElement::indexOfUUID(const QBUUID& uuid) const
{
    for (size_t i = 0; i < objectList_.size(); ++i) {
        // Null entries are skipped but still counted, so the answer is a true position in the
        // list.
        if (!objectList_[i])
            continue;
        const std::optional<QBUUID> own = objectList_[i]->uuid();
        if (own && *own == uuid)
            return int(i);
    }
    return -1;
}

QBGraphicsItemPtr QBDesignElement::itemWithUUID(const QBUUID& uuid) const
{
    const int index = indexOfUUID(uuid);
    return index >= 0 ? objectList_[size_t(index)] : nullptr;
}

std::shared_ptr<kit::TextStorage> QBDesignElement::rootTextStorageFor(const QBGraphicsItemPtr& box) const
{
    auto* hooks = box ? dynamic_cast<QBTextItemHooks*>(box.get()) : nullptr;
    if (!hooks)
        return nullptr;
    // An item that has text but is not a text box takes no part in chains, so its own text is the
    // answer.
    if (!hooks->isTextBox())
        return hooks->textStorage();
    // Every box of a design asks this while the design is first drawn: the
    // root of every box of the last list seen is kept (per thread, as
    // thumbnails are drawn on their own), found in one pass, until the list
    // or any link changes. Whether an item is a text box depends on its
    // class alone.
    struct Roots {
        QBItemListKey key;
        quint64 generation = 0;
        std::unordered_map<const QBGraphicsItem*, size_t> rootPosition; // box -> its root's position
    };
    // One cache serves every element on the thread, so calls that alternate between elements with
    // different lists rebuild it each time.
    thread_local Roots known;
    // Read once, before the map is built: if the number moves on during the build, the older one
    // is stored and the next call builds again.
    const quint64 generation = QBTextItemHooks::linksGeneration();
    if (known.generation != generation || !known.key.matches(objectList_)) {
        known.rootPosition.clear();
        QBObjectList boxes;
        std::unordered_map<const QBGraphicsItem*, size_t> positions;
        for (size_t i = 0; i < objectList_.size(); ++i)
            if (auto* h = dynamic_cast<QBTextItemHooks*>(objectList_[i].get()); h && h->isTextBox()) {
                // Both containers are filled in one pass: the boxes are what roots are searched
                // among, and the positions turn a found root back into a list index.
                boxes.push_back(objectList_[i]);
                positions.emplace(objectList_[i].get(), i);
            }
        for (const QBGraphicsItemPtr& item : boxes) {
            // The cast needs no null test, since only items that passed it were put into boxes.
            const QBGraphicsItemPtr root = dynamic_cast<QBTextItemHooks*>(item.get())->rootAmongObjects(boxes);
            const auto at = root ? positions.find(root.get()) : positions.end();
            // A box without a root in this list gets no entry and takes the slower path below.
            if (at != positions.end())
                known.rootPosition.emplace(item.get(), at->second);
        }
        known.key.assign(objectList_);
        known.generation = generation;
    }
    QBTextItemHooks* rootHooks = nullptr;
    if (const auto found = known.rootPosition.find(box.get()); found != known.rootPosition.end()) {
        // The stored position is valid because the key has just been matched against, or assigned
        // from, this same list.
        rootHooks = dynamic_cast<QBTextItemHooks*>(objectList_[found->second].get());
    } else {
        // A box that is not in the list may still be linked to from it.
        QBObjectList boxes;
        for (const auto& item : objectList_)
            if (auto* h = dynamic_cast<QBTextItemHooks*>(item.get()); h && h->isTextBox())
                boxes.push_back(item);
        // Nothing found here is kept, so such a box costs a full scan on each call.
        const QBGraphicsItemPtr root = hooks->rootAmongObjects(boxes);
        rootHooks = root ? dynamic_cast<QBTextItemHooks*>(root.get()) : nullptr;
    }
    return rootHooks ? rootHooks->textStorage() : hooks->textStorage();
}

// The layers below `layer` are searched in turn, which comes down to the
// highest layer from 0 to `layer` that has items; searched in one pass so
// that a layer number read from a file cannot make it loop for long.
int QBDesignElement::maxIndexForLayer(int layer) const
{
    int bestLayer = -1;
    int bestIndex = -1;
    for (size_t i = 0; i < objectList_.size(); ++i) {
        if (!objectList_[i])
            continue;
        const int l = objectList_[i]->layer();
        // Layers below 1 have nothing to fall back to and must match exactly. With items on layers
        // 0, 0, 2, layer 1 gives index 1, layer 3 gives index 2 and layer -1 gives -1.
        if (layer < 1) {
            if (l == layer)
                bestIndex = int(i);
            continue;
        }
        if (l < 0 || l > layer)
            continue;
        // A higher layer wins even over a later index; within one layer the later item replaces
        // the earlier.
        if (l > bestLayer) {
            bestLayer = l;
            bestIndex = int(i);
        } else if (l == bestLayer) {
            bestIndex = int(i);
        }
    }
    return bestIndex;
}

int QBDesignElement::minIndexForLayer(int layer) const
{
    for (size_t i = 0; i < objectList_.size(); ++i)
        if (objectList_[i] && objectList_[i]->layer() == layer)
            return int(i);
    if (layer <= 0)
        return 0;
    // This is the last item below the layer, not the place after it: with items on layers 0, 0 and
    // 1, asking for layer 2 gives index 2. It is -1 when there is nothing below either.
    return maxIndexForLayer(layer - 1);
}

void QBDesignElement::markThumbnailInvalid()
{
    if (thumbnail_)
        thumbnail_->markNotUpToDate();
}

int QBDesignElement::compareToUsingSpecOrder(const QBDesignElement& other) const
{
    const int32_t mine = QBLabelSpec::indexOfSpecType(name_);
    const int32_t theirs = QBLabelSpec::indexOfSpecType(other.name_);
    if (mine < theirs)
        return -1;
    if (mine > theirs)
        return 1;
    // Identifiers are unique only within one document, so this tie-break is meaningful for
    // elements of the same one.
    return uID_ < other.uID_ ? -1 : 1;
}

QBObjectList QBDesignElement::objectListFromScript()
{
    if (QBDesignDocument* doc = document())
        doc->loadIfNecessary();
    // The caller gets a copy of the list that shares the items: adding or removing entries in it
    // leaves the element unchanged, while changing an item does not.
    return objectList_;
}

void QBDesignElement::setObjectListFromScript(const QBObjectList& list)
{
    // The items are replaced whether or not a canvas exists; the steps after the early returns
    // apply only to a document on show.
    objectList_ = list;
    QBDesignDocument* doc = document();
    QBDesignFocusViewInterface* canvas = QBDesignFocusViewInterface::designFocusView();
    if (!doc || !canvas)
        return;
    const std::shared_ptr<QBDesignDocument> shown = canvas->document();
    if (shown.get() != doc)
        return;
    // The canvas is detached and given the same document again after the swap, so it takes it up
    // with the new items in place. The local shared pointer keeps the document alive in between.
    canvas->setDocument(nullptr);
    canvas->setDocument(shown);
    doc->updateChangeCount(kit::Document::ChangeDone);
    // shared_from_this needs an element already owned by a shared pointer, as
    // designElementWithName makes it; otherwise it throws.
    doc->markElementThumbnailInvalid(shared_from_this());
}

QStringList QBDesignElement::backgroundColorFromScript() const
{
    if (!backgroundColor_)
        return {};
    return colorString(*backgroundColor_).split(kColorComponentSeparator);
}

void QBDesignElement::setBackgroundColorFromScript(const QStringList& parts)
{
    if (parts.size() < 3)
        return;
    // Parts "1", "0", "0" are joined to "1, 0, 0, 1". More than four parts are joined unchanged
    // and left to the colour parser.
    QStringList components = parts;
    if (components.size() == 3)
        components.append(kOpaqueAlpha);
    backgroundColor_ = colorWithString(components.join(kColorComponentSeparator));
}

std::optional<uint32_t> QBDesignElement::holeSizeFromScript() const
{
    // Goes through holeSize(), so a kind that is not circular reports no hole whatever is stored.
    switch (holeSize().holeType) {
    case _LARGEHOLE:
        return kScriptLargeHole;
    case _SMALLHOLE:
        return kScriptSmallHole;
    case _NOHOLE:
        return kScriptNoHole;
    default:
        return std::nullopt;
    }
}

void QBDesignElement::setHoleSizeFromScript(uint32_t code)
{
    if (code == kScriptLargeHole)
        setHoleSize(LARGEHOLE);
    else if (code == kScriptSmallHole)
        setHoleSize(SMALLHOLE);
    else
        setHoleSize(NOHOLE);

    QBDesignDocument* doc = document();
    if (!doc)
        return;
    // doc is not null here, so an empty host never compares equal.
    const std::shared_ptr<QBiAppDocument> hosted = QBShellServices::shared().documentHostDocument();
    if (hosted.get() != doc)
        return;
    if (QBEditFunctionViewInterface* panel = QBEditFunctionViewInterface::editFunctionView()) {
        const QBLabelSpecPtr spec = labelSpec();
        // The panel gets the hole as it now stands, not the one requested: a large hole asked of a
        // rectangular label arrives as NOHOLE and false.
        panel->setHoleSize(holeSize(), spec && spec->isCircular());
    }
}

std::optional<QBDesignElement::ExportSettings> QBDesignElement::exportSettingsFor(const ExportArguments& arguments)
{
    if (!arguments.element)
        return std::nullopt;
    const QBLabelSpecPtr spec = arguments.element->labelSpec();
    if (!spec)
        return std::nullopt;

    ExportSettings settings;
    // A missing format equals neither code and so ends as JPEG, like an unknown one.
    if (arguments.format == kScriptExportPDF)
        settings.format = WFExportControllerInterface::kExportPDF;
    else if (arguments.format == kScriptExportTIFF)
        settings.format = WFExportControllerInterface::kExportTIFF;
    else
        settings.format = WFExportControllerInterface::kExportJPEG;

    const kit::Size labelSize = spec->size();
    settings.width = labelSize.width;
    settings.height = labelSize.height;
    // Both sides must be given, but each is then checked alone and the proportions are not kept.
    // For a label of 200 by 100 points, a request for 1200 by 300 gives 200 by 300, as 1200
    // exceeds five times 200. Zero, negative and NaN values fail the tests and leave the label's
    // own size.
    if (arguments.width && arguments.height) {
        const double w = *arguments.width;
        const double h = *arguments.height;
        if (w > 0 && w <= kMaxExportSizeFactor * labelSize.width)
            settings.width = float(w);
        if (h > 0 && h <= kMaxExportSizeFactor * labelSize.height)
            settings.height = float(h);
    }

    settings.ppi = arguments.ppi && *arguments.ppi >= kMinExportPPI && *arguments.ppi <= kMaxExportPPI
                       ? *arguments.ppi
                       : kDefaultExportPPI;
    const int quality = arguments.quality && *arguments.quality >= kMinExportQuality
                                && *arguments.quality <= kMaxExportQuality
                            ? *arguments.quality
                            : kDefaultExportQuality;

    switch (settings.format) {
    case WFExportControllerInterface::kExportTIFF:
        // For TIFF the quality only chooses the compression: 100 means none, and anything else,
        // the default 95 included, means LZW. The controller is then always given quality 100.
        settings.compression = quality != kMaxExportQuality ? kTIFFCompressionLZW : kTIFFCompressionNone;
        settings.quality = kMaxExportQuality;
        break;
    case WFExportControllerInterface::kExportJPEG:
        settings.compression = quality != kMaxExportQuality ? 1 : 0;
        settings.quality = quality;
        break;
    default:
        settings.compression = 0;
        settings.quality = 0;
        break;
    }
    return settings;
}

bool QBDesignElement::handleExportCommand(const ExportArguments& arguments)
{
    // Must come before the dereference below, since settings exist only when there is an element.
    // The element exported is the one in the arguments, not the object this is called on.
    const std::optional<ExportSettings> settings = exportSettingsFor(arguments);
    if (!settings)
        return false;
    QBDesignElement& element = *arguments.element;
    // An element that has outlived its document cannot be exported, because the controller renders
    // from both.
    QBDesignDocument* doc = element.document();
    if (!doc || arguments.toFile.isEmpty())
        return false;
    const std::optional<QByteArray> bytes = WFExportControllerInterface::exportDocument(
        *doc, element, settings->format, kit::Size(settings->width, settings->height), settings->ppi,
        settings->compression, settings->quality);
    if (!bytes)
        return false;

    // Written through a temporary file so that a failed export never leaves
    // half a file where the script asked for one.
    const QString path = standardizedPath(arguments.toFile);
    // The script waits for the file, so the write is done here, through the
    // one writer (a link at the path is replaced, never written through).
    if (const kit::FileResult written = kit::FileManager::defaultManager().createFileAtPath(path, *bytes); !written) {
        // Both values are filled in by one call, so a path that itself contains "%2" is logged as
        // it stands.
        kit::log(kExportWriteFailed.arg(path, written.message()));
        return false;
    }
    return true;
}
