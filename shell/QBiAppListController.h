// The design library: a tree of folders and designs mirrored on disk under
// the user's application folder, shown by the main window's source list.
//
// The one list controller owns the tree, answers the source list's data
// questions, keeps names unique (without regard to case, after canonical
// decomposition), adds, removes, renames, moves, duplicates and exports
// designs and folders, keeps folder directories and design packages in step,
// tells the main window which design has the focus, and bounds how many
// designs keep their contents through the recently used list.
//
// Disk changes come in two steps: directories and packages move at once;
// what the user removes stays on disk until the library is saved, and is
// kept in a hidden holding folder (so that Undo can bring it back) until the
// run ends. Nothing is ever created, moved or removed outside the base folder.
//
// Main thread only.
#pragma once

#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/OutlineViewInterface.h"
#include "shell/QBiAppFolder.h"
#include "shell/QBiAppItem.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>
#include <unordered_map>
#include <stdexcept>
#include <vector>

class QBFactoryFunctionViewInterface;
class QBHorizontalSplitView;
class QBTemplateViewInterface;

// Raised when a folder's directory cannot be made: the localized title
// "ErrorAlertTitle" and the localized "Folder Creation Error w/name" with the
// folder's name. The folder stays in the tree.
class QBFolderCreationError : public std::runtime_error {
public:
    QBFolderCreationError(const QString& name, const QString& reason);
    const QString& name() const { return name_; }
    const QString& reason() const { return reason_; }

private:
    QString name_;
    QString reason_;
};

class QBiAppListController : public kit::OutlineViewDataSource {
public:
    // ---- fixed texts
    static const QString kMyFoldersFolder;           // "My Folders"
    static const QString kDesignExtension;           // ".qmkd"
    static const QString kFolderPathBeforeRemoving;  // "folderPathBeforeRemoving"
    static const QString kFileSysPathBeforeRemoving; // "fileSysPathBeforeRemoving"
    static const QString kDocumentRenamedNotification; // "QBiAppListDocumentRenamed"
    static const QString kDesignListWidthKey;        // "designListWidth"
    static const QString kSelectedDesignKey;         // "selecteddesign"
    // The longest own name of a design or folder, in UTF-16 units of its
    // composed form.
    static constexpr int kMaxNameLength = 58;
    // How many recently used designs always keep their contents.
    static constexpr int kRecentlyUsedKept = 10;

    // ---- the one instance
    // The instance, or none before it was made.
    static QBiAppListController* listController();
    // Makes the instance on the first call; answers it on every call.
    static QBiAppListController& makeListController();
    // Tests: deletes the instance and resets the untitled folder counter.
    static void resetForTesting();

    QBiAppListController(const QBiAppListController&) = delete;
    QBiAppListController& operator=(const QBiAppListController&) = delete;
    ~QBiAppListController() override;

    // ---- connections made by the main window
    kit::OutlineViewInterface* outlineView() const { return outlineView_; }
    void setOutlineView(kit::OutlineViewInterface* view) { outlineView_ = view; }
    QBHorizontalSplitView* windowSplitter() const { return windowSplitter_; }
    void setWindowSplitter(QBHorizontalSplitView* splitter) { windowSplitter_ = splitter; }
    // Every view that shows the list. A view must be removed before it is
    // destroyed; views no longer in a window are dropped as the list changes.
    const std::vector<kit::OutlineViewInterface*>& viewList() const { return viewList_; }
    void addView(kit::OutlineViewInterface* view);
    void removeView(kit::OutlineViewInterface* view);

    // ---- lifecycle
    // After the main window's views are connected: with a design set by
    // loadingDocumentEditor, locks the split to the right and focuses that
    // design; otherwise adds outlineView to viewList and restores the
    // library width. Then observes the window's will-open notification,
    // outlineView's expand and collapse notifications and the split's
    // resizes.
    void awakeFromNib();
    void loadingDocumentEditor(const QBiAppDocumentPtr& document) { loadingDocumentEditorOnly_ = document; }
    // From now on focus changes count; selects the row stored under
    // "selecteddesign" (clamped to the last row) when nothing is selected.
    void windowWillOpen();
    bool windowHasOpened() const { return windowHasOpened_; }
    // Stores the library pane's width under "designListWidth".
    void storeSplitState();

    // The Factory panel and the template view of the main window, or none.
    QBFactoryFunctionViewInterface* factoryFunctionView();
    QBTemplateViewInterface* templateView();

    // ---- tree queries (depth-first, in list order)
    // (A caller may change the list it is given: the identity index then
    // checks itself against the tree again.)
    QBiAppItemList& orderedDocuments()
    {
        treeChanged();
        return documentList_;
    }
    const QBiAppItemList& orderedDocuments() const { return documentList_; }
    // The list that directly holds the item, or none.
    QBiAppItemList* subListForItem(const QBiAppItem& item);
    bool isItemInDocList(const QBiAppItem& item);
    // The names of the folders around the item, outermost first; none when
    // the item is not in the tree.
    std::optional<QStringList> pathToItem(const QBiAppItem& item);
    std::optional<std::vector<QBiAppFolderPtr>> nodePathToItem(const QBiAppItem& item);
    // The folder that directly holds the item (none at the top level or
    // when it is not in the tree).
    QBiAppFolderPtr parentOfItem(const QBiAppItem& item);
    // The first folder of the list with that name (ignoring case), or none.
    static QBiAppFolderPtr findSubFolderNamed(const QString& name, const QBiAppItemList& list);
    // The list of the folder a path names (the top level for the empty
    // path); a component that names no folder is logged and the deepest list
    // found is answered.
    QBiAppItemList& subListForPath(const QString& path);
    QBiAppFolderPtr nodeForPath(const QString& path);
    std::vector<QBiAppFolderPtr> nodesForPath(const QString& path);
    // Every design of the tree.
    std::vector<QBiAppDocumentPtr> listAllDocuments() const;
    // The folder path of an item in the tree ("" at the top level).
    QString folderPathOfItem(const QBiAppItem& item);
    // The directory of a folder path: "<base>/My Folders/<path>".
    static QString computedFilenameWithName(const QString& folderPath);
    // The item shown under an outline identity (none for unknown ones).
    QBiAppItem itemForIdentity(kit::OutlineItem identity) const;

    // ---- names
    // The one check of an own name (typed, from a script, the library file,
    // a directory listing or a drop): refuses "", a leading "." (so "." and
    // ".."), "/", ":", NUL, more than kMaxNameLength units, names that cannot
    // be stored as a file name, and for folders a name ending in ".qmkd" (in
    // any case), which would be taken for a design package.
    static bool isValidItemName(const QString& name, bool folder);
    // The localized "Template mode" and "Factory", plain and decomposed.
    static QStringList reservedNames();
    static bool isReservedName(const QString& name);
    // Whether a design name (a full path) is taken by another design or by a
    // folder's path; `ignoring` does not count.
    bool isNameAlreadyUsed(const QString& name, const QBiAppDocument* ignoring) const;
    // Whether a folder or a design of that list has the name.
    static bool isFolderNameAlreadyUsed(const QString& name, const QBiAppItemList& list);
    // Whether a dragged item may go into the folder (none: the top level).
    bool isItem(const QBiAppItem& item, const QBiAppFolderPtr& parent);
    // Whether a dropped file's bare name may go there.
    bool isItemWithName(const QString& name, const QBiAppFolderPtr& parent);
    // The base (or the localized "Untitled Folder") with the next number of
    // the process-wide folder counter.
    QString computeUntitledFolderNameFromBaseOrNil(const QString& base);

    // ---- reading the library
    // While the library is read at start-up: the views are reloaded once, at
    // the end, and the names taken are looked up in a set the additions keep
    // in step. Nothing but the reader changes the tree in between.
    void beginLoadingLibrary();
    void endLoadingLibrary();
    bool isLoadingLibrary() const { return loadingLibrary_; }

    // ---- changing the tree
    // Adds a design that is not in the tree yet: into the folder its name's
    // folder part names (the deepest that exists), or with no name and
    // selecting into the selected folder (not the first row's), at the end,
    // under a name that is not taken. The design's name always matches the
    // folder it lands in; a package it already has moves with it. A design
    // whose kept package cannot be brought back stays out, the user is told,
    // and the answer is false.
    bool addDocument(const QBiAppDocumentPtr& document, const QString& name = {}, bool select = true,
                     bool edit = false);
    // Adds a folder (under a name not taken in the target list) and makes or
    // adopts its directory. Throws QBFolderCreationError when the directory
    // cannot be made; the folder stays in the tree.
    QBiAppFolderPtr addFolderNamed(const QString& name, const QBiAppFolderPtr& parent, bool select, bool edit);
    // Takes the design out of the tree, marked as being deleted; answers its
    // former folder. Reselects a neighbouring design when asked.
    QBiAppFolderPtr removeDocument(const QBiAppDocumentPtr& document, bool reselect);
    // Takes any item out; a folder remembers where it was. Nothing is
    // deleted on disk here.
    QBiAppFolderPtr removeItem(const QBiAppItem& item, bool reloadViews);

    // ---- selection and focus
    void selectItem(const QBiAppItem& item);
    QBiAppDocumentPtr selectedDocument() const;
    QBiAppItem selectedItem() const;
    // None when nothing is selected; with `includeSelf` a selected folder
    // itself; otherwise the folder around the selection.
    QBiAppFolderPtr parentItemOfSelection(bool includeSelf);
    void expandFolder(const QBiAppFolderPtr& folder);
    // Shows the design in the main window (ignored before the window opens).
    void setDocumentFocus(const QBiAppDocumentPtr& document);
    void markDocumentRecentlyUsed(const QBiAppDocumentPtr& document);
    const std::vector<QBiAppDocumentPtr>& mruDocList() const { return mruDocList_; }

    // ---- the source list's data (item null: the top level)
    kit::OutlineItem child(int index, kit::OutlineItem item) override;
    bool isItemExpandable(kit::OutlineItem item) override;
    int numberOfChildrenOfItem(kit::OutlineItem item) override;
    QVariant objectValueForItem(kit::OutlineItem item) override;
    void setObjectValue(const QVariant& value, kit::OutlineItem item) override;
    void outlineViewItemDidExpand(const kit::Notification& notification);
    void outlineViewItemDidCollapse(const kit::Notification& notification);

    // ---- the pseudo-documents, recognised by identity
    bool isFactoryItem(const QBiAppItem& item);
    bool isTemplateItem(const QBiAppItem& item);
    bool isFactoryOrTemplateItem(const QBiAppItem& item);

    // ---- item operations
    // The validated rename of the source list's editor and of scripts, with
    // an alert on the main window for every refusal.
    bool renameItem(const QBiAppItem& item, const QString& newName, bool fromScript);
    // Renames a folder and its directory without validation.
    bool renameFolder(const QBiAppFolderPtr& folder, const QString& newName);
    // Rewrites the stored names of every design below the list.
    void recursiveChangeDocPathsInList(const QBiAppItemList& list, const QString& fromPath, const QString& toPath);
    // Inserts items that are not in the tree at an index of a folder's list
    // (none: the top level; an index out of range: the end), moving their
    // packages and directories. A failed move puts the tree and the disk
    // back as they were, shows "DesignNameChangeFailed" and answers false.
    bool addItems(const QBiAppItemList& items, const QBiAppFolderPtr& parent, int index);
    // A drop inside the list: takes the items out (an index after an item
    // of the same parent counts it out) and inserts them at the index. On
    // failure every item is back at its former place.
    bool moveItems(const QBiAppItemList& items, const QBiAppFolderPtr& parent, int index);
    // Copies the folder with its directory beside it; none on failure.
    QBiAppFolderPtr duplicateFolder(const QBiAppFolderPtr& folder);
    // Writes the folder as a directory of compressed designs into the
    // destination; answers the directory's name, none on failure. While an
    // export runs, a further call answers the running one's name at once.
    std::optional<QString> exportFolder(const QBiAppFolderPtr& folder, const QString& intoPath);
    bool recursivelyExportItems(const QBiAppItemList& items, const QString& intoPath);
    // What writes one design as a compressed design file (by default the
    // package archived under "design/"); none puts the default back.
    using DesignArchiveWriter = std::function<bool(const QBiAppDocumentPtr& design, const QString& path)>;
    static void setDesignArchiveWriter(DesignArchiveWriter writer);
    QString exportingFolderName() const { return exportingFolderName_; }

    // ---- saving (used by the document controller)
    // The library file's array: design own names and folder dictionaries,
    // without the pseudo-documents.
    QVariantList listDocsForSaving();
    // Moves what the user removed in this run (and is still out of the
    // tree) into the hidden holding folder, keeping `keep` paths alone.
    void holdRemovedItems(const QStringList& keep = {});
    // The list file was written: it names none of the items removed so far.
    void removedItemsSavedOut();
    // The removed items that a list written now would not name; once such
    // a list is on the disk, they are saved out.
    std::vector<QBiAppItem> removedItemsOutOfTree();
    void removedItemsSavedOut(const std::vector<QBiAppItem>& those);
    // Deletes for good the removed items that a written list no longer
    // names (the run ends); the others stay where they are.
    void purgeRemovedItems();
    // The same without waiting: once the writes queued so far (the list's
    // among them) have ended, on the main thread, the event loop running
    // meanwhile; at once when nothing is on its way.
    void purgeRemovedItemsOnceWritten();
    // A sheet on the main window; the log without one.
    void showAlert(const QString& title, const QString& text);
    // The hidden holding folder inside the base folder.
    static QString holdingFolder();

private:
    QBiAppListController();

    struct Removed {
        QBiAppItem item;
        QString path;     // where its files were when it was removed
        QString heldPath; // where they are kept after a save; empty before
        bool savedOut = false; // a list written since no longer names it
    };
    void noteRemoved(const QBiAppItem& item, const QString& path);
    bool holdRemoved(Removed& removed);
    // Sets aside a removed item whose files lie at `path`, so that a new
    // item can take the place.
    void holdRemovedItemsAt(const QString& path);
    void refreshViews(const QBiAppItem& item, const QString& folderPath, bool select, bool edit);
    bool isPseudoDocument(const QBiAppDocument* document);
    std::vector<QBiAppDocumentPtr> designsOnPrintSheet();
    void pruneViews();

    // The identity index: where each item of the tree lies (its folder, none
    // at the top level, and its position there). A place is checked against
    // the list before it is used, so a tree changed behind the index's back
    // gives no wrong answer; an identity not indexed counts as absent only
    // while the index is complete (built, or kept in step, since the tree
    // last changed).
    struct TreePlace {
        QBiAppItem item;
        kit::OutlineItem parent = nullptr;
        size_t index = 0;
    };
    const TreePlace* placeOf(kit::OutlineItem identity) const;
    bool placeHolds(const TreePlace& place, int depth) const;
    void rebuildPlaces() const;
    const QBiAppItemList* listOfPlace(const TreePlace& place) const;
    // Records an item just appended to a list of the tree.
    void notePlaced(const QBiAppItem& item, const QBiAppFolderPtr& parent, size_t index);
    // Also lets go of the items the index holds, so a removed one is not
    // kept alive by it.
    void treeChanged() const
    {
        places_.clear();
        placesComplete_ = false;
    }
    // The key under which names count as the same.
    static QString nameKey(const QString& name);
    void noteNameTaken(const QString& name);

    kit::OutlineViewInterface* outlineView_ = nullptr;
    QBHorizontalSplitView* windowSplitter_ = nullptr;
    QBiAppItemList documentList_;
    std::vector<kit::OutlineViewInterface*> viewList_;
    QBiAppDocumentPtr loadingDocumentEditorOnly_;
    std::vector<QBiAppDocumentPtr> mruDocList_;
    QString exportingFolderName_;
    bool windowHasOpened_ = false;
    std::vector<Removed> removed_;
    mutable std::unordered_map<kit::OutlineItem, TreePlace> places_;
    mutable bool placesComplete_ = false;
    bool loadingLibrary_ = false;
    // While loading: the keys of the design names and folder paths taken.
    QHash<QString, int> takenNames_;
};
