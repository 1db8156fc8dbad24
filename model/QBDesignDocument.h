// A design: its design elements (one printable label each), kept sorted in
// label-kind order and never empty, the element currently shown and edited,
// the design's track list, the cached tag processor of the track preview
// and the package files while the design is read or written.
//
// A design is empty until it is needed: the library makes it with a name
// only, it is read from its package on demand (loadIfNecessary) and dropped
// again when the library unloads it (unloadIfLoaded). Main thread only,
// except for the thumbnail rendering that the thumbnail controller
// schedules.
#pragma once

#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/Color.h"
#include "model/QBDesignElement.h"
#include "model/QBHoleSize.h"
#include "model/QBLabelSpec.h"
#include "model/QBiAppDocument.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct QBPackageFiles;
class QBXMLData;
class QBTagProcessor;
class WFTracks;
class WFTrackTag;
class QBImageItem;
class QBImageFilterInterface;
namespace kit {
class BezierPath;
class ImageRep;
class View;
} // namespace kit

// Thumbnail modes of updateChangeCount(change, mode).
inline constexpr int kInvalCurrentElementThumb = 0;
inline constexpr int kInvalAllElementThumbs = 1;
inline constexpr int kInvalNoElementThumb = 2;

class QBDesignDocument : public QBiAppDocument {
public:
    // The document type of design packages.
    static const QString kDesignDocumentType; // "QuillmarkDesign"
    // The design package extension.
    static const QString kDesignExtension; // "qmkd"
    // The interface file of the design window.
    static const QString kWindowNibName; // "QBDesignDocument"
    // The library folder that holds the designs of folders.
    static const QString kMyFoldersFolder; // "My Folders"

    using Elements = std::vector<QBDesignElementPtr>;

    // One empty "Disc" element, current; empty tracks; tracks saved.
    QBDesignDocument();
    ~QBDesignDocument() override;

    // ---- elements and the current element
    // The n-th element (from 0) of that kind, or none.
    QBDesignElementPtr nthDesignElementNamed(const QString& type, unsigned n) const;
    // The element of that kind with that identifier, or none.
    QBDesignElementPtr designElementNamed(const QString& type, uint32_t idNum) const;
    // The object lists of those elements, or none.
    QBObjectList* objectListForNthElementNamed(const QString& type, unsigned n) const;
    QBObjectList* objectListForElementName(const QString& type, uint32_t idNum) const;

    // Makes the element current; none is ignored.
    void setCurrentDesignElement(const QBDesignElementPtr& element);
    // Makes the n-th element of that kind current, making one and adding it
    // when there is none.
    void setCurrentNthDesignElementNamed(const QString& type, unsigned n);
    // The same by identifier.
    void setCurrentDesignElementName(const QString& type, uint32_t idNum);
    QBDesignElementPtr currentDesignElement() const { return currentDesignElement_; }
    QString currentDesignElementName() const;
    // The current element's own list (never a copy).
    QBObjectList& currentObjectList() const;
    QBLabelSpecPtr currentLabelSpec() const;

    // Reads the design when needed; true when the first element of that
    // kind exists and holds at least one item.
    bool containsDesignElementOfType(const QString& type);
    bool hasViewType(const QString& type) override { return containsDesignElementOfType(type); }
    // Reads the design when needed; the kinds of the elements that hold
    // items, in order, joined by ",", each kind once.
    QString commaSeparatedDesignElements();

    // The elements in order, as they are (no reading).
    const Elements& enumerateDesignElements() const { return designElements_; }
    // Reads the design when needed; a new list of the elements.
    Elements designElementsAsArray();

    // Inserts the element in label-kind order (after the elements of its
    // kind with smaller identifiers). None is ignored.
    void addDesignElement(const QBDesignElementPtr& element);
    // Removes that very element. The design never goes without an element:
    // removing the last one brings back an empty "Disc"; removing the
    // current one makes the first "Disc" (else the first element) current.
    void deleteDesignElement(const QBDesignElementPtr& element);
    // The next element identifier (from 1, unique for the document's life).
    uint32_t generateDesignElementID() { return ++designElemIDGen_; }

    // ---- items of the current element
    // Runs `action` on every item of the current object list, in list
    // order. The list may change meanwhile; every item that was in it when
    // the call began is visited once.
    void makeObjectsPerformSelector(const std::function<void(QBGraphicsItem&)>& action) const;
    QBObjectList lockedItems() const;
    QBObjectList lockedItemsInLayer(int layer) const;
    QBObjectList unlockedItemsInLayer(int layer) const;
    int maxIndexForLayer(int layer) const;
    int minIndexForLayer(int layer) const;
    // Empties the element's list and fills it with `list`'s items; nothing
    // for no element.
    static void setObjectListForDesignElement(const QBDesignElementPtr& element, const QBObjectList& list);
    // Every text item (text boxes included) of every element, element by
    // element, items in list order.
    QBObjectList textItemsForAllElements() const;
    // Whether any element's list holds the item; never reads the design.
    bool containsGraphicsItemNoLoad(const QBGraphicsItem* item) const;
    // Marks the first registered document that holds the item changed, with
    // every thumbnail out of date.
    static void updateDocumentContaining(const QBGraphicsItem* item);

    // ---- mixing templates and backgrounds
    // Removes every layer-1 item from `a`, then appends a copy of every
    // layer-1 item of `b`, in b's order; a's layer-0 items stay.
    static void mixObjectList(QBObjectList& a, const QBObjectList& b);
    // Mixes the current object list with the other design's current one and
    // marks the current thumbnail out of date.
    void mixWithForegroundFrom(const QBDesignDocument& other);
    // Mixes every element with the first element of its kind in the other
    // design, when there is one; marks every thumbnail out of date.
    void mixAllWithForegroundFrom(const QBDesignDocument& other);
    // Puts the item on layer 0, removes every layer-0 item of the current
    // element and inserts the item first.
    void setBackgroundFrom(const QBGraphicsItemPtr& item);
    // A new picture item for a background of `size`: a picture whose PICT
    // form is longer than 50,000 bytes is first redrawn as a bitmap of its
    // pixel size (its TIFF form); then the item is scaled to the size,
    // linearly, filling and expanding, with the current bleed. Null for no
    // picture.
    // For every element: removes every layer-0 item and, with a picture,
    // inserts first a new layer-0 picture item scaled to the element's
    // label size, with the colour when given and a copy of the filter when
    // given.
    void setBackgroundForAllElementsFrom(const std::shared_ptr<kit::ImageRep>& rep,
                                         const std::optional<kit::Color>& color,
                                         const std::shared_ptr<QBImageFilterInterface>& filter);
    static std::shared_ptr<QBImageItem> imageItemFromImageRep(const std::shared_ptr<kit::ImageRep>& rep, kit::Size size);

    // ---- the current element's properties
    void setBackgroundColor(const std::optional<kit::Color>& color);
    std::optional<kit::Color> backgroundColor() const;
    void setHoleSize(QBHoleSize holeSize);
    QBHoleSize holeSize() const;

    // ---- tracks
    std::shared_ptr<WFTracks> tracks() const { return tracks_; }
    // Keeps the list; none is ignored (the design always has a list).
    void setTracks(const std::shared_ptr<WFTracks>& tracks);
    void doesSaveTracks(bool saves) { doesSaveTracks_ = saves; }
    bool savesTracks() const { return doesSaveTracks_; }

    // ---- change count and thumbnails
    // While the Edit function is current, a done change adds one to
    // editModeChanges and an undone change takes one away; then the change
    // count moves as usual.
    void updateChangeCount(ChangeType change) override;
    // updateChangeCount, then kInvalCurrentElementThumb marks the current
    // element's thumbnail out of date, kInvalAllElementThumbs all of them,
    // any other mode none.
    void updateChangeCount(ChangeType change, int thumbnailMode);
    // Edits made in the Edit function; 0 means the design is as the factory
    // made it.
    int32_t editModeChanges() const { return editModeChanges_; }
    void setEditModeChanges(int32_t changes) { editModeChanges_ = changes; }
    // Marks the element's thumbnail out of date and asks the thumbnail
    // controller to rebuild this design's thumbnails when it shows them.
    void markElementThumbnailInvalid(const QBDesignElementPtr& element);
    void markCurrentElementThumbnailInvalid();
    // Marks every element, then asks the controller once.
    void markAllElementThumbnailsInvalid();
    // Setting it tells the thumbnail controller the document is gone.
    void setBeingDeleted(bool beingDeleted) override;

    // ---- loading on demand
    // Where the package of a design with that name lives: in the user's
    // application folder, under "My Folders" when the name has a folder
    // part. Empty when a part of the name is not a valid file name, so a
    // name can never lead outside the library.
    static QString computedFilenameWithName(const QString& name);
    QString computedFilename() const override { return computedFilenameWithName(name()); }
    // Reads the package when it has not been read and something exists at
    // computedFilename; the platform file name is cleared in every case. A
    // design whose package is missing or unreadable keeps its contents and
    // is tried again at the next call.
    void loadIfNecessary() override;
    // Whether loadIfNecessary would read a package: none was read yet and
    // something exists at computedFilename (an unreadable package too).
    bool hasUnreadPackage() const;
    // When the package was read and holds no unsaved changes: back to one
    // empty current "Disc", empty tracks, no package files, tag processor or
    // deferred text boxes, not loaded. Name, editModeChanges and the preview
    // settings stay. An edited design stays loaded: its changes exist
    // nowhere else.
    void unloadIfLoaded() override;
    bool loadedFromFile() const { return loadedFromFile_; }
    // The first of "Disc", "CDCover", "DVDCover", "CDTrayInsert" that holds
    // items gives its first element; otherwise the first element.
    QBDesignElementPtr bestDesignElementForPreview();

    // ---- design files (defined in QBDesignFiles.cpp)
    // The data.xml bytes of the design; none (with *error) on failure.
    std::optional<QByteArray> dataRepresentation(const QString& type, kit::FileResult* error) override;
    // Reads data.xml; fails, changing nothing, when it does not parse or its
    // root is not "Design".
    kit::FileResult loadDataRepresentation(const QByteArray& data, const QString& type) override;
    // The package: data.xml plus the picture and track side files.
    std::shared_ptr<kit::FileWrapper> fileWrapperRepresentation(const QString& type, kit::FileResult* error) override;
    // Reads a package folder; the design is marked clean when data.xml was
    // read.
    kit::FileResult readFromFileWrapper(const kit::FileWrapper& wrapper, const QString& type) override;
    // The reader's steps.
    void extractDesign(const QBXMLData& root);
    // False, adding nothing, for an element of no known label kind.
    bool extractDesignElement(const QBXMLData& node, const QString& type);
    // The texts of an older design's "TrackTags" element, in display form.
    static std::vector<std::shared_ptr<WFTrackTag>> extractTrackTags(const QBXMLData& node);
    // Takes the package's bytes now and hands them to the file writer
    // (kit::WriteQueue::files()), which writes them to computedFilename,
    // replacing the old package only once the new one is complete, and
    // makes them durable; the main thread does not wait. Once on the disk
    // the design is marked saved, unless it changed meanwhile. A later save
    // of the package lands after this one; a reader of the path meanwhile
    // gets these bytes. Refused while the package on disk could not be
    // read, so an unread design never overwrites it. A failure, now or on
    // the writer, is reported to the shell (failedToSaveNotify); the design
    // stays edited. False only when the save was refused or failed now.
    bool saveDocument();
    // Whether a save of this design is still on its way to the disk, and
    // whether the last one that ended failed.
    bool isSavePending() const;
    bool lastSaveFailed() const { return lastSaveFailed_; }
    // Waits (bounded) for every pending write of the file writer, then
    // delivers the saves' outcomes at once: for quit and for tests. False
    // when the time ran out.
    static bool finishPendingSaves(int timeoutMs);
    // Before the package at `path` is moved or removed: waits (bounded) for
    // a write of it still on its way, so that the writer does not write
    // into a package that has gone elsewhere.
    static bool settlePendingSave(const QString& path, int timeoutMs = 10000);
    // Writes the package to `path`: over an existing package whose other
    // files are unchanged only data.xml is replaced (and files added or
    // removed), else the whole package is assembled beside it and swapped in.
    kit::FileResult writePackage(const QString& path);
    // Moves the package to the new name's place (never over an existing
    // package) and takes the name; false when nothing was renamed.
    bool renameDocument(const QString& newName) override;
    // Whether the last attempt to read the package failed.
    bool packageUnreadable() const { return packageUnreadable_; }

private:
    struct PendingSave;
    void finishSave(const std::shared_ptr<PendingSave>& save, const kit::FileResult& result);
    void reportSaveFailure(const QString& path, const kit::FileResult& result);
    // Keeps what was written to `path` as the package on disk.
    void takeWrittenPackage(const QString& path, const kit::FileWrapper& package,
                            const std::map<QString, std::optional<kit::FileStamp>>& stamps);
    std::shared_ptr<PendingSave> pendingSave_;
    // Counts every change of the change count: a save learns from it
    // whether the design changed while it was written.
    quint64 changeSerial_ = 0;
    bool lastSaveFailed_ = false;

public:

    // ---- scripting
    // The last path component of the display name.
    QString lastComponentOfFileName() const;
    // Renames through the library.
    void setLastComponentOfFileName(const QString& name);
    // Selects the given design in the library when it is a design.
    static void handleSelectCommand(const std::shared_ptr<QBiAppDocument>& directParameter);

    // ---- window and printing
    QString windowNibName() const override { return kWindowNibName; }
    // With the Paper function current, the Paper panel's page layout;
    // otherwise the application switches to the Paper function.
    void runPageLayout();

    // ---- drawing, track preview, thumbnails and image data
    // (QBDesignDrawing.cpp; flags and image types in QBDesignDrawing.h)
    // Draws the current element: background and clip, refits of text-box
    // chains, then the items of the layers the flags name, back to front.
    // Items in `doubleDrawItems` first get a ghost copy under `transform`.
    void drawIn(kit::View* view, int flags, const QBObjectList* doubleDrawItems,
                const std::optional<kit::AffineTransform>& transform);
    void drawIn(kit::View* view, int flags);
    // Both layers.
    void drawIn(kit::View* view);
    // Tells every item of the current element that the view will show it:
    // the items that are not text boxes in list order, then the text boxes
    // chain by chain.
    void prepareForDrawing(kit::View* view);
    void noMoreDrawingIn(kit::View* view);
    // The alignment opposite a text alignment (0 left, 1 right, 2 centred,
    // 3 justified, 4 natural).
    static int opposingAlignmentFor(int alignment);
    // For every text box of the current element, its chain root; with
    // shrinkToFitOnly only roots that shrink to fit, each once.
    QBObjectList rootedTextRectItems(bool shrinkToFitOnly) const;
    QBObjectList itemListFor(bool shrinkToFitOnly) const { return rootedTextRectItems(shrinkToFitOnly); }

    // Stores the preview flag and track-list name, then refreshes the items.
    void setTrackPreview(bool on, const std::optional<QString>& trackList);
    // The flag; the track-list name goes to *trackList when given.
    bool trackPreviewWith(std::optional<QString>* trackList) const;
    bool trackPreview() const { return trackPreview_; }
    std::optional<QString> trackPreviewTrackList() const { return trackPreviewTrackList_; }
    // None while the preview is off; else the cached processor, built on
    // first use from the chosen track list.
    std::shared_ptr<QBTagProcessor> computeTagProcessor();
    // The import controller's draft tracks when it has some, else the
    // sample list.
    static std::shared_ptr<WFTracks> choiceOfDraftTracks();
    static std::shared_ptr<WFTracks> importedTracks() { return choiceOfDraftTracks(); }
    // Drops the processor and gives every text item of the current element
    // its preview again.
    void refreshTrackPreviewState();
    // A plain text item gets the processor; a text box's whole chain is
    // marked for layout and gets it.
    void setTagProcessor(const std::shared_ptr<QBTagProcessor>& processor, const QBGraphicsItemPtr& textItem);
    // Ends editing on the canvas when asked, re-previews one item or all of
    // the current element, and redisplays the canvas.
    void rePreviewFromTextItem(const QBGraphicsItemPtr& textItem, bool removeFocus);
    void rePreviewAllRemoveFocus(bool removeFocus);

    // Renders the element's thumbnail at the thumbnail controller's size
    // and hands it to the element's thumbnail object. Safe from the
    // thumbnail thread: the rendering itself runs on the main thread.
    void buildThumbForElement(const QBDesignElementPtr& element);
    // TIFF (draft, paper) or JPEG (preview, export) bytes of the element
    // drawn at drawSize centred in an image of imageSize; none when there
    // is no element. `clippedToPath` plays no part.
    std::optional<QByteArray> bestImageRepresentationForSize(kit::Size drawSize, kit::Size imageSize, int imageType,
                                                             QBDesignElementPtr element,
                                                             const kit::BezierPath* clippedToPath, kit::View* view);
    std::optional<QByteArray> bestImageRepresentationForSize(kit::Size size, int imageType,
                                                             const QBDesignElementPtr& element, kit::View* view);

protected:
    // Empties the design to one new current "Disc" element.
    void resetToEmptyDisc();
    // For the package reader: the design has been read (or not).
    void setLoadedFromFile(bool loaded) { loadedFromFile_ = loaded; }

    // ---- state kept for the package reader and writer and the drawing
    // Package entries while the design is read or written; none otherwise.
    std::shared_ptr<QBPackageFiles> fileWrappers_;
    // The files of the package as last read or saved, each with its bytes
    // and the file that held them then: a save finds there which of the
    // files it writes are already on disk.
    kit::FileWrapper::Children packageOnDisk_;
    // The track preview: text items show track values instead of tags.
    bool trackPreview_ = false;
    // None: the design's own tracks; "instructionalTracks" or "draftTracks".
    std::optional<QString> trackPreviewTrackList_;
    // Built for the preview; dropped whenever the preview is recomputed.
    std::shared_ptr<QBTagProcessor> tagProcessor_;
    // Roots of text-box chains whose refit was put off while dragging.
    std::optional<QBObjectList> optimizedOutTextRects_;

private:
    // Makes `element` current, or when there is none a new element of the
    // kind `type` (unknown kinds change nothing).
    void setCurrentOrNewDesignElement(QBDesignElementPtr element, const QString& type);
    // Older designs placed track text in up to eight fixed regions.
    static constexpr int kLegacyRegionCount = 8;
    // A text box read under the legacy track-item name, with the region it
    // filled (only the first eight remember one).
    struct LegacyTrackItem {
        QBGraphicsItemPtr item;
        std::optional<int> region;
    };
    // Rebuilds the chain older designs kept as separate track regions.
    static void upgradeLegacyTrackItems(QBDesignElement* element, const std::vector<LegacyTrackItem>& items,
                                        const std::vector<std::shared_ptr<WFTrackTag>>& trackTags,
                                        const std::array<bool, kLegacyRegionCount>& regionsPresent);

    Elements designElements_;
    uint32_t designElemIDGen_ = 0;
    QBDesignElementPtr currentDesignElement_;
    bool loadedFromFile_ = false;
    bool packageUnreadable_ = false;
    // Children of the Design element the reader does not understand
    // (elements of unknown label kinds among them), as XML, written back
    // after the elements so that a save loses nothing it read.
    std::vector<QBDesignElement::KeptXML> keptXML_;
    int32_t editModeChanges_ = 0;
    std::shared_ptr<WFTracks> tracks_;
    bool doesSaveTracks_ = true;
    // Elements hold a weak reference to this; it dies with the document.
    std::shared_ptr<int> alive_;

    friend class QBDesignElement;
};

using QBDesignDocumentPtr = std::shared_ptr<QBDesignDocument>;
