// The Templates function's work area (view tag 105): the strip of the
// current category's templates, the preview of the selected one with the
// text templates beside it, and the bar of a running download.
//
// Selecting a template puts a fresh instance of its design into the design
// list as the "Template mode" pseudo-document; design from template turns
// it into an ordinary design.
//
// Category loads run on counted worker threads. Each carries a generation number;
// the worker reads the category (which may hold its lock while it loads the
// folder), decodes the previews in locals and hands {generation, templates,
// images, default index} to the main thread without waiting. A hand-over of
// an older generation is dropped, so quick switches show only the last
// category. The main thread never waits for a category's lock: it works on
// the list it was handed. A template asked for by name while a load is on
// its way is selected when that load lands. At quit and when the view goes
// the loads are stopped and waited for.
#pragma once

#include "browsers/WFCategoryUpdater.h"
#include "controls/QBDocEditorView.h"
#include "controls/QBVerticalSelectView.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/UndoManager.h"
#include "kit/ui/Responder.h"
#include "model/services/QBTemplateViewInterface.h"

#include <QMap>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QBDesignTemplate;
class QBPreviewView;
class QBTemplateCategory;
class QBTemplateFunctionView;
class QProgressBar;
class QPushButton;

class QBImageItem;
class QBLabelSpec;

namespace kit {
struct Notification;
class ImageRep;
class Pasteboard;
class ScrollView;
class ViewHost;
} // namespace kit

class QBElementsFocusView;
class QBTemplateElementsScrollView;

class QBTemplateView : public QWidget,
                       public kit::Responder,
                       public QBDocEditorView,
                       public QBViewTypeReceiver,
                       public QBFunctionReceiver,
                       public QBTemplateViewInterface,
                       public QBVerticalSelectViewDelegate,
                       public WFDownloadDisplay {
public:
    static constexpr char kTemplateModeKey[] = "Template mode";
    static constexpr char kImportTracksNotification[] = "WFImportTracksPboardType";
    static constexpr int kStripImageSize = 128;
    // Forward delete (the platform's function-key code) and DEL.
    static constexpr char16_t kForwardDeleteKey = 0xF728;
    static constexpr char16_t kDeleteKey = 127;
    // How long quitting waits for the category loads.
    static constexpr int kQuitWaitMs = 5000;

    explicit QBTemplateView(QWidget* parent = nullptr);
    ~QBTemplateView() override;

    static void registerEditor();

    // ---- QBTemplateViewInterface
    void reloadDataForCategory(const std::shared_ptr<QBTemplateCategory>& category) override;
    std::shared_ptr<QBDesignDocument> instantiatedDesign() const override;
    std::shared_ptr<QBDesignDocument> giveOverInstantiatedDesign() override;
    void setViewType(int viewType) override;
    // The element grid, once view type 1 was shown.
    QBElementsFocusView* elementsFocusView() const { return elementsFocusView_; }
    void verticalSelectViewDidSelect(QBVerticalSelectView* sender, int index) override;
    void verticalSelectViewDidOpen(QBVerticalSelectView* sender, int index) override;
    QStringList namesOfPromisedFilesDroppedAtDestination(const QString& folder) override;

    // ---- QBDocEditorView (the focused design is not shown here)
    void setDocument(const QBiAppDocumentPtr& document) override { document_ = document; }
    QBiAppDocumentPtr document() const override { return document_; }
    void setFirstResponderHere() override { setFocusToVerticalSelectView(); }
    kit::UndoManager* undoManager() override;
    void setFunction(int function) override { setFocusToVerticalSelectView(); }

    // ---- categories
    void setFocusToVerticalSelectView();
    // Shows the category: the list is read on a worker thread.
    void setCategoryThreaded(const std::shared_ptr<QBTemplateCategory>& category);
    std::shared_ptr<QBTemplateCategory> category() const { return category_; }
    void reloadData();
    void reloadDataSelectLast();
    void reloadImageDataForCategory(const std::shared_ptr<QBTemplateCategory>& category, int index);
    // Selects the first template of that name (the last component of its
    // path without extension), once the load on its way has landed; nothing
    // is selected when no template has that name.
    void select(const QString& templateName);
    void selectTemplateIndex(int index);
    int selectedIndexForCategory(const std::shared_ptr<QBTemplateCategory>& category) const;
    void setSelectedIndex(int index, const std::shared_ptr<QBTemplateCategory>& category);
    void displaySelectedTemplate(bool reloadImage);
    // The strip image: the preview, with the size of a network proxy drawn
    // on it (main thread).
    static QImage imageForTemplate(const std::shared_ptr<QBDesignTemplate>& designTemplate);
    // The index selected when nothing is remembered: the last template that
    // is not a network proxy, else -1.
    static int defaultIndex(const std::vector<std::shared_ptr<QBDesignTemplate>>& templates);
    // The worker's part of showing a category: its list, read from the
    // folder when needed, with every preview decoded (none once `stop` is
    // set). Off the main thread.
    static std::vector<std::shared_ptr<QBDesignTemplate>> templatesWithPreviews(
        const std::shared_ptr<QBTemplateCategory>& category, const std::atomic<bool>* stop = nullptr);
    void loadTextData();
    void setSubViewDocument(const std::shared_ptr<QBDesignDocument>& document);
    // Newly imported tracks: the preview is drawn again with them.
    void setTracksNotification(const kit::Notification& notification);
    // The templates the strip shows, as last handed over.
    const std::vector<std::shared_ptr<QBDesignTemplate>>& shownTemplates() const { return templates_; }
    // Whether a category load is still on its way.
    bool isLoading() const { return loading_; }
    // Stops the category loads and waits for them (at quit, and when the
    // view goes); false when they did not end in time.
    bool stopWorkers(int timeoutMs = kQuitWaitMs);
    int runningWorkers() const { return workers_.running(); }
    std::shared_ptr<QBDesignTemplate> previewedBasis() const { return previewedBasis_.lock(); }

    // ---- the download display
    void startDownload() override;
    void endDownload(bool success) override;
    bool downloadProgressUpdate(double fraction) override;
    void cancel();
    bool isDownloadShown() const;
    double downloadProgress() const;
    bool cancelPressed() const { return cancelPressed_; }

    // ---- deleting
    // Whether Delete may act: a template selected, not in category 1 or a
    // .Mac member's.
    bool canDelete() const;
    void delete_(const kit::Sender& sender);
    void doDelete(const std::shared_ptr<QBDesignTemplate>& designTemplate,
                  const std::shared_ptr<QBTemplateCategory>& category);
    void undoDelete(const std::shared_ptr<QBDesignTemplate>& designTemplate,
                    const std::shared_ptr<QBTemplateCategory>& category);
    void exportAny(const kit::Sender& sender);
    bool validateUserInterfaceItem(kit::ValidatedItem& item) override;
    void keyDown(const kit::Event& e) override;

    // ---- pictures onto the preview
    // Puts the first usable picture of the pasteboard (PDF, PostScript,
    // TIFF, PICT, else the first picture file) on the preview as the
    // background of the shown element; answers whether one was put.
    bool insertFromPasteboard(const std::shared_ptr<kit::Pasteboard>& pasteboard);
    // An image item of the picture, scaled to fill the previewed label with
    // the bleed; a PICT of more than 50000 bytes becomes a bitmap first.
    std::shared_ptr<QBImageItem> imageItemFromImageRep(std::shared_ptr<kit::ImageRep> rep) const;
    std::shared_ptr<const QBLabelSpec> currentLabelSpec() const;
    static constexpr qsizetype kMaxKeptPICTBytes = 50000;

    // ---- drag-out
    // Whether the selected template may be dragged to other applications.
    bool canDragOut() const;
    // A free file name in `folder` for the title: the title (or "Untitled")
    // with "/" as "-", cut to the name limit, then 1, 2, ... when taken.
    static QString promisedFileName(const QString& folder, const QString& title);

    // ---- parts, for the panel and tests
    QBVerticalSelectView* verticalSelectView() const { return verticalSelectView_; }
    QBVerticalSelectView* rightSelectView() const { return rightSelectView_; }
    QBPreviewView* previewView() const { return previewView_; }
    QBTemplateFunctionView* functionView() const;
    std::shared_ptr<QBDesignTemplate> selectedTemplate() const;

    // The template view of the main window, or the one given here.
    static QBTemplateView* templateView();
    static void setTemplateViewForTesting(QBTemplateView* view);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Loaded;
    void startLoad(const std::shared_ptr<QBTemplateCategory>& category);
    void applyLoaded(const Loaded& loaded);
    // The index of the first template of that name in the shown list, or -1.
    int indexOfTemplateNamed(const QString& templateName) const;
    void layoutDownload();
    void registerDeleteStep(bool redoDelete, const std::shared_ptr<QBDesignTemplate>& designTemplate,
                            const std::shared_ptr<QBTemplateCategory>& category);
    // Makes the panel show the category, or reloads it when it is shown.
    void showCategory(const std::shared_ptr<QBTemplateCategory>& category);

    kit::ViewHost* stripHost_ = nullptr;
    kit::ViewHost* previewHost_ = nullptr;
    // The element grid of view type 1, made on first use.
    QBTemplateElementsScrollView* elementsScrollView_ = nullptr;
    QBElementsFocusView* elementsFocusView_ = nullptr;
    kit::ViewHost* elementsHost_ = nullptr;
    int viewType_ = 0;
    kit::ViewHost* rightHost_ = nullptr;
    kit::ScrollView* scrollView_ = nullptr;
    kit::ScrollView* rightScrollView_ = nullptr;
    QBVerticalSelectView* verticalSelectView_ = nullptr;
    QBVerticalSelectView* rightSelectView_ = nullptr;
    QBPreviewView* previewView_ = nullptr;
    QProgressBar* progressIndicator_ = nullptr;
    QPushButton* cancelButton_ = nullptr;

    std::shared_ptr<QBTemplateCategory> category_;
    std::vector<std::shared_ptr<QBDesignTemplate>> templates_;
    QMap<QString, int> selectedIndices_;
    bool cancelPressed_ = false;
    bool downloading_ = false;
    // A second Cancel ended the display: the download's own end shows
    // nothing.
    bool endedByCancel_ = false;
    // A template asked for by name while its category was loading.
    struct PendingSelect {
        std::shared_ptr<QBTemplateCategory> category;
        QString name;
    };
    std::optional<PendingSelect> pendingSelect_;
    std::weak_ptr<QBDesignTemplate> previewedBasis_;
    bool applying_ = false; // a hand-over is being applied
    int applyIndex_ = -1;
    bool loading_ = false;
    std::atomic<quint64> generation_{0};
    std::shared_ptr<bool> alive_;
    // Set at quit or when the view goes: loads stop and none starts.
    std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
    kit::Workers workers_;
    QBiAppDocumentPtr document_;
    kit::UndoManager ownUndoManager_;
};
