// Booklet import: a sheet that turns the pages of a PDF into booklet
// elements of the design, laid out in the order a folded booklet is printed,
// numbered with the booklet pages of their halves.
//
// Threads. The one-page PDFs of the page list are made on the main thread,
// one per pass of the event loop (workers draw only into images). One
// worker, owned by the controller, renders the element previews into images
// from snapshots taken under the condition lock; it touches the cells only
// under the lock, and only cells of the preview list it saw (a rebuild
// starts a new generation). The thread status is read and written only under
// the lock; stopping sets it, wakes the worker and joins it.
#pragma once

#include "kit/foundation/ConditionLock.h"
#include "kit/graphics/Geometry.h"
#include "import/QBBookletPreviewCell.h"
#include "kit/ui/Responder.h"
#include "model/services/QBBookletImportControllerInterface.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QButtonGroup;
class QDialog;
class QPushButton;
class QTimer;
class QBBookletPreviewCell;
class QBDesignElement;
class QBImageRepCell;

namespace kit {
class MatrixView;
class UndoManager;
class ViewHost;
} // namespace kit

class QBBookletImportController : public QBBookletImportControllerInterface, public kit::Responder {
public:
    // Lock conditions.
    static constexpr int kIdle = 1;
    static constexpr int kWorkPending = QBBookletPreviewCell::kPreviewWorkPending;
    // Thread status.
    static constexpr int kNoThread = 0;
    static constexpr int kRenderingPages = 1;
    static constexpr int kRenderingPreviews = 2;
    static constexpr int kStopping = 3;

    // One element of the result: its pictures as indexes into the selected
    // pages (-1: none) and its booklet page numbers.
    struct Placement {
        int page = -1;  // one page over the whole element
        int left = -1;  // the halves
        int right = -1;
        bool halve = false;
        int leftNum = 0;
        int rightNum = 0;
        friend bool operator==(const Placement&, const Placement&) = default;
    };
    // Arrangement 0: spreads with a cover spread; 1: one page per element;
    // 2: single covers with inner spreads. `pages` selected pages.
    static std::vector<Placement> arrangePages(int arrangement, int pages);
    // The kind of a row of the type choice.
    static QString elementTypeForRow(int row);

    QBBookletImportController();
    ~QBBookletImportController() override;

    // The shared controller, made on first use.
    static QBBookletImportController* bookletImportController();
    // Installs the shared controller, which enables Import Booklet.
    static void install();

    void openImportBookletPage(kit::Window* window, const std::shared_ptr<QBDesignDocument>& document,
                               const std::shared_ptr<kit::ImageRep>& pdf) override;
    // The same on any widget's window (tests use plain widgets).
    void doImportBookletPage(QWidget* window, const std::shared_ptr<QBDesignDocument>& document,
                             const std::shared_ptr<kit::ImageRep>& pdf);

    // ---- actions
    void pageSelectionChanged();
    void radioChanged();
    void okButtonClicked();
    void cancelButtonClicked();

    void buildPreviewList();
    void sheetDidEnd(int returnCode);
    void addDesignElements(const std::vector<std::shared_ptr<QBDesignElement>>& elements);
    void deleteDesignElements(const std::vector<std::shared_ptr<QBDesignElement>>& elements);

    // ---- for tests and the road
    QDialog* panel() const { return panel_; }
    QPushButton* okButton() const { return okButton_; }
    QButtonGroup* pageRadio() const { return pageRadio_; }
    QButtonGroup* typeRadio() const { return typeRadio_; }
    QButtonGroup* cropRadio() const { return cropRadio_; }
    kit::MatrixView* pageMatrix() const { return pageMatrix_; }
    kit::MatrixView* previewMatrix() const { return previewMatrix_; }
    std::vector<QBImageRepCell*> pageCells() const;
    std::vector<QBBookletPreviewCell*> previewCells() const;
    int threadStatus() const;
    bool pagesDone() const;
    // Whether every preview is rendered and up to date.
    bool previewsDone() const;
    bool hasWorker() const { return worker_.joinable(); }
    bool isOKPending() const { return okPending_; }
    // The undo manager used (the window's); tests give their own.
    void setUndoManager(kit::UndoManager* manager) { undoManagerOverride_ = manager; }
    kit::UndoManager* undoManager() const;
    // How long the worker pauses after each preview while the sheet shows
    // (0 in tests).
    void setPaceMilliseconds(int ms) { paceMs_ = ms; }
    // Makes the one-page PDF of a page of the PDF, or none when the page
    // cannot be made (the page imager; tests give one that fails).
    using PageMaker = std::function<std::shared_ptr<kit::ImageRep>(const std::shared_ptr<kit::ImageRep>&, int)>;
    void setPageMaker(PageMaker maker) { pageMaker_ = std::move(maker); }

private:
    void makePanel();
    void addDesignElements(const std::shared_ptr<QBDesignDocument>& document,
                           const std::vector<std::shared_ptr<QBDesignElement>>& elements);
    void deleteDesignElements(const std::shared_ptr<QBDesignDocument>& document,
                              const std::vector<std::shared_ptr<QBDesignElement>>& elements);
    void startThreadIfNeeded();
    void killBGThread();
    void backgroundProcess();
    void makeNextPage();
    void finishOK();
    void endImport();
    void sizeLists();
    void enableOKButton(bool enable);
    std::shared_ptr<kit::ImageRep> placeholder();

    QPointer<QDialog> panel_;
    QPushButton* okButton_ = nullptr;
    QButtonGroup* pageRadio_ = nullptr;
    QButtonGroup* typeRadio_ = nullptr;
    QButtonGroup* cropRadio_ = nullptr;
    kit::MatrixView* pageMatrix_ = nullptr;
    kit::MatrixView* previewMatrix_ = nullptr;
    kit::ViewHost* pageHost_ = nullptr;
    kit::ViewHost* previewHost_ = nullptr;
    QTimer* pageTimer_ = nullptr;

    QPointer<QWidget> mainWindow_;
    std::weak_ptr<QBDesignDocument> editDocument_;
    std::shared_ptr<kit::ImageRep> pdf_;
    std::shared_ptr<kit::ImageRep> placeholder_;
    std::vector<bool> pageMade_;
    PageMaker pageMaker_;
    bool okPending_ = false;
    kit::UndoManager* undoManagerOverride_ = nullptr;

    // Guarded by condLock_.
    kit::ConditionLock condLock_{kIdle};
    int threadStatus_ = kNoThread;
    int generation_ = 0;
    kit::Size lastImageSize_{162, 137};
    std::vector<QBBookletPreviewCell*> workCells_;
    bool sheetVisible_ = false;
    int paceMs_ = 330;

    std::thread worker_;
};
