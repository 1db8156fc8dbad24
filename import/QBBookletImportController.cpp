/*
 * Runs the sheet that turns the pages of a PDF into booklet elements. doImportBookletPage fills
 * the page list with placeholders, a timer on the main thread makes one page at a time, and
 * buildPreviewList arranges the selected pages into preview cells, which a worker thread draws. On
 * OK, finishOK rebuilds that list from the finished pages and adds its elements to the document
 * with undo. condLock_ guards the work list, the generation number and the thread status; its
 * condition tells the worker whether to wake. The worker must be stopped before the cells it uses
 * go away.
 */
#include "import/QBBookletImportController.h"

#include "common/QBLocalizedString.h"
#include "import/QBBookletPageImager.h"
#include "import/QBBookletPreviewCell.h"
#include "import/QBImageRepCell.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/UndoManager.h"
#include "kit/graphics/ImageRep.h"
#include "kit/ui/MatrixView.h"
#include "kit/ui/Sheet.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "model/QBLabelSpec.h"
#include "model/services/QBShellServices.h"
#include "model/services/QBScrollFocusViewInterface.h"

#include <QButtonGroup>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>
#include <chrono>

namespace {

constexpr char kMenuAddKey[] = "MenuAdd";
constexpr char kPageSelectionChangedAction[] = "pageSelectionChanged:";
constexpr char kPreviewSelectionChangedAction[] = "previewSelectionChanged:";
constexpr int kPageCellHeight = 90;

// Its selected cells, in their order, are the pages that buildPreviewList arranges.
class PageMatrix : public kit::MatrixView {
public:
    PageMatrix() : kit::MatrixView(kit::Rect(), kit::MatrixMode::List) {}
    std::unique_ptr<kit::ActionCell> makeCellAtRow(int, int) override
    {
        auto cell = std::make_unique<QBImageRepCell>();
        cell->setEnabled(true);
        return cell;
    }
};

// Hands each preview cell the controller's lock and image size by pointer. Both belong to the
// controller, so the matrix must not be used after it is gone.
class PreviewMatrix : public kit::MatrixView {
public:
    PreviewMatrix(kit::ConditionLock* lock, kit::Size* lastImageSize)
        : kit::MatrixView(kit::Rect(), kit::MatrixMode::Track), lock_(lock), lastImageSize_(lastImageSize)
    {
    }
    std::unique_ptr<kit::ActionCell> makeCellAtRow(int, int) override
    {
        auto cell = std::make_unique<QBBookletPreviewCell>();
        cell->setEnabled(true);
        cell->useLock(lock_, lastImageSize_);
        return cell;
    }

private:
    kit::ConditionLock* lock_;
    kit::Size* lastImageSize_;
};

// Returns the pointer by reference so that the destructor can reset it; the next
// bookletImportController call then makes a new controller.
QBBookletImportController*& sharedController()
{
    static QBBookletImportController* controller = nullptr;
    return controller;
}

// Button ids are the row numbers, so the order of the titles is what arrangePages and
// elementTypeForRow go by.
QButtonGroup* radioGroup(QWidget* parent, QVBoxLayout* column, const QString& title, const QStringList& rows,
                         const char* name)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    for (int i = 0; i < rows.size(); ++i) {
        auto* radio = new QRadioButton(rows[i], box);
        group->addButton(radio, i);
        layout->addWidget(radio);
    }
    column->addWidget(box);
    return group;
}

} // namespace

// ---- the arrangement

std::vector<QBBookletImportController::Placement> QBBookletImportController::arrangePages(int a, int n)
{
    // Arrangement 0 takes each page as a spread, the first being the cover; 1 gives each page its
    // own element; 2 takes first and last page as single covers with spreads between. For 0 with 4
    // pages the halves carry the numbers 8|1, 2|7, 6|3 and 4|5, cut from pages 0/0, 1/3, 3/1 and
    // 2/2. The numbers of one placement add up to 2c + 1.
    std::vector<Placement> out;
    if (n <= 0)
        return out;
    // The count of placements. In arrangement 2 the two covers share one, so 5 pages give 4; a
    // lone page still gives 1.
    const int c = (a == 2 && n > 1) ? n - 1 : n;
    // A single page cannot form spreads in arrangement 0, and an unknown arrangement is treated
    // like 1.
    if (a == 1 || (a == 0 && n == 1) || (a != 0 && a != 2)) {
        for (int k = 0; k < c; ++k) {
            Placement p;
            p.page = k;
            p.leftNum = p.rightNum = k + 1;
            out.push_back(p);
        }
        return out;
    }
    Placement first;
    first.leftNum = 2 * c;
    first.rightNum = 1;
    if (a == 0) {
        first.left = first.right = 0;
        first.halve = true;
    } else {
        // The back cover left, the front cover right, both whole.
        first.left = n - 1;
        first.right = 0;
        first.halve = false;
    }
    out.push_back(first);
    // The spreads are used from both ends inwards. Two placements in a row draw on the same pair
    // of pages with the sides exchanged, and only then do i and j move on; for an even c they end
    // on the same page.
    int i = 1, j = c - 1;
    bool flag = true;
    for (int k = 1; k < c; ++k) {
        Placement p;
        p.halve = true;
        if (flag) {
            p.left = i;
            p.right = j;
            p.leftNum = k + 1;
            p.rightNum = 2 * c - k;
        } else {
            p.left = j;
            p.right = i;
            p.leftNum = 2 * c - k;
            p.rightNum = k + 1;
            --j;
            ++i;
        }
        flag = !flag;
        out.push_back(p);
    }
    return out;
}

// Row 0 and the -1 of a group without a checked button both give the CD booklet.
QString QBBookletImportController::elementTypeForRow(int row)
{
    switch (row) {
    case 1: return QBLabelSpec::dvdBooklet();
    case 2: return QBLabelSpec::superJewelDVDBooklet();
    default: return QBLabelSpec::cdBooklet();
    }
}

// ---- life

QBBookletImportController::QBBookletImportController() : pageMaker_(&QBBookletPageImager::onePagePDF)
{
    // The handlers are registered under the names that makePanel sets as the matrices' actions, so
    // both places have to use the same constants.
    registerAction(QString::fromLatin1(kPageSelectionChangedAction), [this](const kit::Sender&) { pageSelectionChanged(); });
    registerAction(QString::fromLatin1(kPreviewSelectionChangedAction), [](const kit::Sender&) {});
    makePanel();
}

QBBookletImportController::~QBBookletImportController()
{
    // The worker reads cells, lock and status of this object, so it is joined before any of them
    // is taken down.
    killBGThread();
    if (sharedController() == this)
        sharedController() = nullptr;
    if (panel_ && kit::Sheet::isSheet(panel_))
        kit::Sheet::endSheet(panel_, -1);
    // The page timer and the button connections hang on the panel and end with it, so none of them
    // can call into a deleted controller.
    delete panel_.data();
}

QBBookletImportController* QBBookletImportController::bookletImportController()
{
    if (!sharedController())
        sharedController() = new QBBookletImportController;
    return sharedController();
}

void QBBookletImportController::install()
{
    QBBookletImportControllerInterface::setBookletImportController(bookletImportController());
}

// Builds the panel once and leaves it hidden; later imports reuse it and renew only the rows of
// the two matrices.
void QBBookletImportController::makePanel()
{
    auto* panel = new QDialog;
    panel_ = panel;
    panel->setObjectName(QStringLiteral("bookletImportPanel"));
    panel->setWindowTitle(QBLocalizedString(QStringLiteral("Import Booklet")));
    auto* column = new QVBoxLayout(panel);
    auto* row = new QHBoxLayout;

    pageMatrix_ = new PageMatrix;
    pageMatrix_->setCellSize(kit::Size(90, kPageCellHeight));
    pageMatrix_->setIntercellSpacing(kit::Size(0, 4));
    pageMatrix_->setTarget(this);
    pageMatrix_->setAction(QString::fromLatin1(kPageSelectionChangedAction));
    pageHost_ = new kit::ViewHost(pageMatrix_);
    pageHost_->setRootFollowsSize(false);
    auto* pageScroll = new QScrollArea(panel);
    pageScroll->setObjectName(QStringLiteral("bookletPages"));
    pageScroll->setWidget(pageHost_);
    pageScroll->setFixedWidth(120);
    row->addWidget(pageScroll);

    auto* choices = new QVBoxLayout;
    pageRadio_ = radioGroup(panel, choices, QBLocalizedString(QStringLiteral("Pages")),
                            {QBLocalizedString(QStringLiteral("Spreads with cover spread")),
                             QBLocalizedString(QStringLiteral("One page per element")),
                             QBLocalizedString(QStringLiteral("Single covers, inner spreads"))},
                            "bookletArrangement");
    typeRadio_ = radioGroup(panel, choices, QBLocalizedString(QStringLiteral("Kind")),
                            {QBLocalizedString(QBLabelSpec::cdBooklet()), QBLocalizedString(QBLabelSpec::dvdBooklet()),
                             QBLocalizedString(QBLabelSpec::superJewelDVDBooklet())},
                            "bookletKind");
    cropRadio_ = radioGroup(panel, choices, QBLocalizedString(QStringLiteral("Pictures")),
                            {QBLocalizedString(QStringLiteral("Fit inside")), QBLocalizedString(QStringLiteral("Fill"))},
                            "bookletFill");
    // The defaults are one page per element, CD booklet and fitting inside.
    pageRadio_->button(1)->setChecked(true);
    typeRadio_->button(0)->setChecked(true);
    cropRadio_->button(0)->setChecked(true);
    // idClicked comes from clicks and not from setChecked, so the defaults above do not build a
    // list. One handler is enough because buildPreviewList reads all three groups.
    for (QButtonGroup* group : {pageRadio_, typeRadio_, cropRadio_})
        QObject::connect(group, &QButtonGroup::idClicked, panel, [this](int) { radioChanged(); });
    choices->addStretch(1);
    row->addLayout(choices);

    previewMatrix_ = new PreviewMatrix(&condLock_, &lastImageSize_);
    const kit::Size cell = QBBookletPreviewCell::cellSize();
    previewMatrix_->setCellSize(cell);
    previewMatrix_->setIntercellSpacing(kit::Size(0, 4));
    previewMatrix_->setTarget(this);
    previewMatrix_->setAction(QString::fromLatin1(kPreviewSelectionChangedAction));
    previewHost_ = new kit::ViewHost(previewMatrix_);
    previewHost_->setRootFollowsSize(false);
    auto* previewScroll = new QScrollArea(panel);
    previewScroll->setObjectName(QStringLiteral("bookletPreviews"));
    previewScroll->setWidget(previewHost_);
    previewScroll->setFixedWidth(int(cell.width) + 24);
    row->addWidget(previewScroll);
    column->addLayout(row, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QBLocalizedString(QStringLiteral("Cancel")), panel);
    cancel->setObjectName(QStringLiteral("bookletCancel"));
    okButton_ = new QPushButton(QBLocalizedString(QStringLiteral("OK")), panel);
    okButton_->setObjectName(QStringLiteral("bookletOK"));
    okButton_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(okButton_);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, panel, [this] { cancelButtonClicked(); });
    QObject::connect(okButton_, &QPushButton::clicked, panel, [this] { okButtonClicked(); });
    // Escape and the close box cancel.
    QObject::connect(panel, &QDialog::rejected, panel, [this] {
        // A reject that arrives when the sheet has already ended must not end it a second time.
        if (panel_ && kit::Sheet::isSheet(panel_))
            cancelButtonClicked();
    });
    panel->resize(520, 460);

    // With an interval of 0 the timer fires once waiting events are handled. Since makeNextPage
    // makes one page and starts it again, the sheet stays responsive between pages.
    pageTimer_ = new QTimer(panel);
    pageTimer_->setSingleShot(true);
    pageTimer_->setInterval(0);
    QObject::connect(pageTimer_, &QTimer::timeout, panel, [this] { makeNextPage(); });
    panel->hide();
}

// Made at the first request and then shared by the page cells.
std::shared_ptr<kit::ImageRep> QBBookletImportController::placeholder()
{
    if (!placeholder_) {
        QImage image(60, 80, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(235, 235, 235));
        QPainter p(&image);
        p.setPen(QColor(170, 170, 170));
        p.drawRect(0, 0, 59, 79);
        p.drawLine(0, 0, 59, 79);
        p.drawLine(59, 0, 0, 79);
        p.end();
        placeholder_ = kit::ImageRep::imageRepWithBitmap(image);
    }
    return placeholder_;
}

// ---- opening

void QBBookletImportController::openImportBookletPage(kit::Window* window,
                                                      const std::shared_ptr<QBDesignDocument>& document,
                                                      const std::shared_ptr<kit::ImageRep>& pdf)
{
    doImportBookletPage(window ? window->widget() : nullptr, document, pdf);
}

// Starts an import, or does nothing if an argument is missing, the picture is no PDF or the sheet
// is already up. The state of the previous import is brought to an end first, because both use the
// same cells and lists.
void QBBookletImportController::doImportBookletPage(QWidget* window, const std::shared_ptr<QBDesignDocument>& document,
                                                    const std::shared_ptr<kit::ImageRep>& pdf)
{
    if (!panel_ || !window || !document || !pdf || !pdf->isPDF() || kit::Sheet::isSheet(panel_))
        return;
    // An earlier OK still waiting for its pages ends first.
    // (The last page made finishes that OK.)
    while (okPending_ && !pagesDone())
        makeNextPage();
    // Covers an OK whose pages were complete without makeNextPage having finished it.
    if (okPending_)
        finishOK();
    // The worker must not hold cells that renewRows is about to replace.
    killBGThread();
    mainWindow_ = window;
    editDocument_ = document;
    pdf_ = pdf;
    const int pages = pdf->pageCount();
    {
        condLock_.lock();
        workCells_.clear();
        // From here on a preview drawn for the earlier list no longer matches and is dropped.
        ++generation_;
        pageMatrix_->renewRows(pages, 1);
        // One flag per page row; makeNextPage looks for the first false one.
        pageMade_.assign(size_t(pages), false);
        for (QBImageRepCell* cell : pageCells())
            cell->setImageRep(placeholder());
        // Keeps the worker from drawing previews out of placeholders.
        threadStatus_ = kRenderingPages;
        condLock_.unlock();
    }
    // The first preview list is made of the whole PDF.
    pageMatrix_->selectAll();
    // The sheet is not marked visible yet, so this call starts no worker; that happens below once
    // the sheet is up.
    buildPreviewList();
    sizeLists();
    sheetVisible_ = true;
    if (!kit::Sheet::beginSheet(panel_, window, [this](int code) { sheetDidEnd(code); })) {
        // Without a sheet there will be no sheetDidEnd, so the setup is undone here.
        sheetVisible_ = false;
        endImport();
        return;
    }
    startThreadIfNeeded();
    pageTimer_->start();
}

// ---- the page list (main thread)

std::vector<QBImageRepCell*> QBBookletImportController::pageCells() const
{
    std::vector<QBImageRepCell*> out;
    for (kit::ActionCell* cell : pageMatrix_->cells())
        if (auto* page = dynamic_cast<QBImageRepCell*>(cell))
            out.push_back(page);
    return out;
}

std::vector<QBBookletPreviewCell*> QBBookletImportController::previewCells() const
{
    std::vector<QBBookletPreviewCell*> out;
    for (kit::ActionCell* cell : previewMatrix_->cells())
        if (auto* preview = dynamic_cast<QBBookletPreviewCell*>(cell))
            out.push_back(preview);
    return out;
}

// Also true for an empty list, as after endImport.
bool QBBookletImportController::pagesDone() const
{
    return std::all_of(pageMade_.begin(), pageMade_.end(), [](bool made) { return made; });
}

// Makes the first page still missing and then either starts the timer for the next one or, after
// the last, releases the previews. It may finish a waiting OK, so a caller has to look at
// okPending_ again afterwards.
void QBBookletImportController::makeNextPage()
{
    const auto next = std::find(pageMade_.begin(), pageMade_.end(), false);
    if (next == pageMade_.end() || !pdf_)
        return;
    const int row = int(next - pageMade_.begin());
    std::shared_ptr<kit::ImageRep> page = pageMaker_ ? pageMaker_(pdf_, row) : nullptr;
    if (!page)
        qWarning().noquote() << "Booklet import: page" << row + 1 << "could not be made; it shows a placeholder.";
    if (QBImageRepCell* cell = row < int(pageCells().size()) ? pageCells()[size_t(row)] : nullptr) {
        // A page that fails keeps the placeholder and counts as done.
        if (page)
            cell->setImageRep(page);
        pageMatrix_->setNeedsDisplayInCell(cell);
    }
    pageMade_[size_t(row)] = true;
    if (!pagesDone()) {
        pageTimer_->start();
        return;
    }
    condLock_.lock();
    // Only the waiting state moves on. If no worker runs, the status is kNoThread and has to stay
    // so for startThreadIfNeeded.
    if (threadStatus_ == kRenderingPages)
        threadStatus_ = kRenderingPreviews;
    condLock_.unlock();
    // finishOK builds the preview list itself, so the rebuild below is left out.
    if (okPending_) {
        finishOK();
        return;
    }
    // The previews again, now from the pages themselves.
    buildPreviewList();
}

void QBBookletImportController::sizeLists()
{
    pageMatrix_->sizeToCells();
    // Rounded up so that a fraction of a point is not cut off, with a height of at least 1 for a
    // matrix without rows.
    pageHost_->setFixedSize(int(std::ceil(pageMatrix_->frame().size.width)),
                            std::max(1, int(std::ceil(pageMatrix_->frame().size.height))));
    previewMatrix_->sizeToCells();
    previewHost_->setFixedSize(int(std::ceil(previewMatrix_->frame().size.width)),
                               std::max(1, int(std::ceil(previewMatrix_->frame().size.height))));
    pageMatrix_->setNeedsDisplay(true);
    previewMatrix_->setNeedsDisplay(true);
}

void QBBookletImportController::pageSelectionChanged()
{
    buildPreviewList();
}

void QBBookletImportController::radioChanged()
{
    buildPreviewList();
}

// Rebuilds the preview rows from the page selection and the three radio groups, then wakes the
// worker. It runs on the main thread after each change and once more in finishOK, where the cells
// serve to make the elements.
void QBBookletImportController::buildPreviewList()
{
    const QString type = elementTypeForRow(typeRadio_->checkedId());
    const bool fill = cropRadio_->checkedId() == 1;
    const int arrangement = std::max(0, pageRadio_->checkedId());
    std::vector<std::shared_ptr<kit::ImageRep>> pages;
    for (kit::ActionCell* cell : pageMatrix_->selectedCells())
        if (auto* page = dynamic_cast<QBImageRepCell*>(cell))
            pages.push_back(page->imageRep());
    // Placements index the selected pages, not the PDF: with the third and fifth page selected,
    // indices 0 and 1 mean those two.
    const std::vector<Placement> placements = arrangePages(arrangement, int(pages.size()));
    const auto picture = [&pages](int index) {
        return index >= 0 && index < int(pages.size()) ? pages[size_t(index)] : nullptr;
    };

    condLock_.lock();
    // Raised under the same lock that covers the new rows, so the worker sees either the old list
    // with the old number or the new list with the new one.
    ++generation_;
    previewMatrix_->renewRows(int(placements.size()), placements.empty() ? 0 : 1);
    // These are plain pointers into the matrix, so they have to be fetched again before the lock
    // is released.
    workCells_ = previewCells();
    for (size_t k = 0; k < placements.size() && k < workCells_.size(); ++k) {
        QBBookletPreviewCell* cell = workCells_[k];
        const Placement& p = placements[k];
        cell->setElementType(type);
        cell->setFillElementWithImage(fill);
        // A page index means one picture for the whole label; otherwise left and right come from
        // separate pictures, cut in half when halve is set.
        if (p.page >= 0)
            cell->setPageImageRep(picture(p.page));
        else
            cell->setLeftHalfImageRep(picture(p.left), picture(p.right), p.halve);
        cell->setLeftHalfPageNum(p.leftNum, p.rightNum);
    }
    const bool previewsWanted = threadStatus_ == kRenderingPreviews || threadStatus_ == kRenderingPages;
    // While pages are still being made, the worker wakes, sees that status and goes idle again.
    // With no worker or a stopping one the condition stays idle.
    condLock_.unlockWithCondition(previewsWanted ? kWorkPending : kIdle);
    sizeLists();
    // With no page selected there is nothing to add.
    enableOKButton(!placements.empty());
    // A worker that could not start is tried again with the next change.
    if (sheetVisible_ && !worker_.joinable())
        startThreadIfNeeded();
}

void QBBookletImportController::enableOKButton(bool enable)
{
    okButton_->setEnabled(enable);
}

// ---- the worker

int QBBookletImportController::threadStatus() const
{
    auto& lock = const_cast<kit::ConditionLock&>(condLock_);
    lock.lock();
    const int status = threadStatus_;
    lock.unlock();
    return status;
}

bool QBBookletImportController::previewsDone() const
{
    auto& lock = const_cast<kit::ConditionLock&>(condLock_);
    lock.lock();
    // An empty work list counts as done.
    const bool done = std::all_of(workCells_.begin(), workCells_.end(),
                                  [](const QBBookletPreviewCell* cell) { return cell->isUpToDate(); });
    lock.unlock();
    return done;
}

// Must be called without the lock held, since it takes condLock_ itself. A worker that exists is
// left alone; it is woken through the condition instead.
void QBBookletImportController::startThreadIfNeeded()
{
    if (worker_.joinable())
        return;
    condLock_.lock();
    // A status of kRenderingPages is kept, so a worker started early still waits for the pages.
    if (threadStatus_ == kNoThread)
        threadStatus_ = kRenderingPreviews;
    // Set before the thread exists, so its first wait returns at once and it looks at the list.
    condLock_.unlockWithCondition(kWorkPending);
    try {
        worker_ = std::thread([this] { backgroundProcess(); });
    } catch (const std::system_error& e) {
        // The previews then stay empty; the sheet works and OK makes the
        // elements all the same.
        qWarning().noquote() << QStringLiteral("Booklet Import Controller could not start thread.\nException: %1")
                                    .arg(QString::fromLocal8Bit(e.what()));
        condLock_.lock();
        // Since worker_ is still not joinable, the next buildPreviewList with the sheet up makes
        // another attempt.
        threadStatus_ = kNoThread;
        condLock_.unlock();
    }
}

// Stops the worker and waits for it; a drawing under way is completed first, so this can take as
// long as one preview. Without a worker it does nothing.
void QBBookletImportController::killBGThread()
{
    if (!worker_.joinable())
        return;
    condLock_.lock();
    threadStatus_ = kStopping;
    // The lock has to be free before the join, as the worker needs it to read kStopping; the
    // condition wakes it if it is idle.
    condLock_.unlockWithCondition(kWorkPending);
    worker_.join();
    condLock_.lock();
    threadStatus_ = kNoThread;
    condLock_.unlockWithCondition(kIdle);
}

// Draws one preview per round. The lock is held to pick a row and to store the result but not
// during the drawing, so the main thread can change the list meanwhile.
void QBBookletImportController::backgroundProcess()
{
    using namespace std::chrono_literals;
    for (;;) {
        condLock_.lockWhenCondition(kWorkPending);
        // Tested before anything else, so a stop wins over rows still waiting.
        if (threadStatus_ == kStopping) {
            condLock_.unlock();
            return;
        }
        // Pages first: the previews wait for them.
        if (threadStatus_ == kRenderingPages) {
            condLock_.unlockWithCondition(kIdle);
            continue;
        }
        // The search starts at the top in each round because the list may have been replaced since
        // the last one.
        int row = -1;
        for (size_t i = 0; i < workCells_.size(); ++i) {
            if (!workCells_[i]->isUpToDate()) {
                row = int(i);
                break;
            }
        }
        if (row < 0) {
            // Nothing left to draw: the worker sleeps until buildPreviewList or killBGThread sets
            // kWorkPending.
            condLock_.unlockWithCondition(kIdle);
            continue;
        }
        // The job is taken under the lock, since the cell itself may be gone while the drawing
        // runs.
        const QBBookletPreviewCell::PreviewJob job = workCells_[size_t(row)]->previewJob();
        const int generation = generation_;
        const bool paced = sheetVisible_ && paceMs_ > 0;
        // Leaves the condition at work pending, so the next round looks for another row without
        // being woken.
        condLock_.unlockWithCondition(kWorkPending);

        QImage image = QBBookletPreviewCell::renderPreview(job);
        if (image.isNull())
            // Counts as done all the same: an empty white label.
            image = QBBookletPreviewCell::makeEmptyElementImageInSize(job.elementType, job.size);
        // A last resort, so that storePreview is handed a real image in any case.
        if (image.isNull()) {
            image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
        }

        condLock_.lock();
        // If a radio button was clicked during the drawing, generation_ has gone from, say, 7 to
        // 8; the picture belongs to the old list and is dropped, and the next round draws the new
        // row.
        const bool current = generation == generation_ && threadStatus_ != kStopping
            && row < int(workCells_.size());
        if (current)
            workCells_[size_t(row)]->storePreview(image);
        condLock_.unlock();
        if (current) {
            QPointer<QDialog> panel = panel_;
            kit::performOnMainThread(
                [this, panel, generation, row] {
                    // The destructor deletes the panel, so a null pointer here means the
                    // controller may be gone too and no member may be touched.
                    if (!panel)
                        return;
                    condLock_.lock();
                    // Looked up again by row, because the list may have been renewed between
                    // storing the picture and this call.
                    QBBookletPreviewCell* cell =
                        generation == generation_ && row < int(workCells_.size()) ? workCells_[size_t(row)] : nullptr;
                    condLock_.unlock();
                    if (cell)
                        previewMatrix_->setNeedsDisplayInCell(cell);
                },
                false);
        }
        // Paced while the sheet shows; a stop ends the pause at once.
        for (int waited = 0; paced && waited < paceMs_; waited += 30) {
            // Short naps keep killBGThread from waiting out the whole pause. A pace of 100 gives
            // four of them, 120 ms in all.
            std::this_thread::sleep_for(30ms);
            condLock_.lock();
            const bool stopping = threadStatus_ == kStopping;
            condLock_.unlock();
            if (stopping)
                break;
        }
    }
}

// ---- ending

void QBBookletImportController::okButtonClicked()
{
    // Code 0 stands for OK and -1 for cancel; sheetDidEnd does the actual work for both.
    if (panel_ && kit::Sheet::isSheet(panel_))
        kit::Sheet::endSheet(panel_, 0);
}

void QBBookletImportController::cancelButtonClicked()
{
    if (panel_ && kit::Sheet::isSheet(panel_))
        kit::Sheet::endSheet(panel_, -1);
}

// Decides how the import goes on after the sheet. OK with finished pages adds the elements now, OK
// with pages missing leaves that to makeNextPage, and a cancel or an empty preview list just
// cleans up.
void QBBookletImportController::sheetDidEnd(int returnCode)
{
    // The worker reads sheetVisible_ under this lock to decide on its pause.
    condLock_.lock();
    sheetVisible_ = false;
    condLock_.unlock();
    if (returnCode == 0 && !previewCells().empty()) {
        if (!pagesDone()) {
            // The rest of the pages are made without the sheet; the elements
            // follow when the last is done.
            okPending_ = true;
            // Previews are no longer needed. This sets the status to kNoThread, and the timer
            // alone carries the import on.
            killBGThread();
            pageTimer_->start();
            return;
        }
        finishOK();
        return;
    }
    endImport();
}

// Turns the preview cells into elements and ends the import. The sheet is already down, so the
// rebuild of the list below starts no new worker.
void QBBookletImportController::finishOK()
{
    okPending_ = false;
    killBGThread();
    // The preview cells hold the placeholders until the pages are made.
    buildPreviewList();
    std::vector<std::shared_ptr<QBDesignElement>> elements;
    // If the document has been closed meanwhile, no elements are made and the import simply ends.
    if (auto document = editDocument_.lock()) {
        for (QBBookletPreviewCell* cell : previewCells())
            if (auto element = cell->createRepresentedElementForDocument(document.get()))
                elements.push_back(element);
    }
    if (!elements.empty()) {
        QBShellServices::shared().switchToViewType(1);
        addDesignElements(elements);
        // Named after the adding, which is what registers the undo step.
        if (kit::UndoManager* undo = undoManager())
            undo->setActionName(QBLocalizedString(QString::fromLatin1(kMenuAddKey)));
    }
    endImport();
}

// Lets go of pages, pictures and PDF and leaves the panel ready for another import. Calling it
// again does no harm. The window and document references stay, as undo later finds its manager
// through the window.
void QBBookletImportController::endImport()
{
    pageTimer_->stop();
    killBGThread();
    condLock_.lock();
    // Redraws already queued for the main thread then find another generation and skip their cell.
    ++generation_;
    workCells_.clear();
    for (QBImageRepCell* cell : pageCells())
        cell->setImageRep(nullptr);
    for (QBBookletPreviewCell* cell : previewCells())
        cell->releasePictures();
    condLock_.unlock();
    pageMade_.clear();
    pdf_.reset();
}

// ---- adding and deleting, with undo

kit::UndoManager* QBBookletImportController::undoManager() const
{
    // An override comes first, then the window of the last import, then the application window;
    // the answer is null if none is there.
    if (undoManagerOverride_)
        return undoManagerOverride_;
    kit::Window* window = mainWindow_ ? kit::Window::forWidget(mainWindow_) : nullptr;
    if (!window)
        window = QBShellServices::shared().applicationWindow();
    return window ? window->undoManager() : nullptr;
}

void QBBookletImportController::addDesignElements(const std::vector<std::shared_ptr<QBDesignElement>>& elements)
{
    addDesignElements(editDocument_.lock(), elements);
}

void QBBookletImportController::deleteDesignElements(const std::vector<std::shared_ptr<QBDesignElement>>& elements)
{
    deleteDesignElements(editDocument_.lock(), elements);
}

// Adds the elements, makes the first one current and registers the deletion as undo. Adding and
// deleting register each other, so running an undo registers the redo.
void QBBookletImportController::addDesignElements(const std::shared_ptr<QBDesignDocument>& document,
                                                  const std::vector<std::shared_ptr<QBDesignElement>>& elements)
{
    if (!document || elements.empty())
        return;
    for (const auto& element : elements)
        document->addDesignElement(element);
    document->setCurrentDesignElement(elements.front());
    QBShellServices::shared().setPreferredElementType(elements.front()->name());
    kit::UndoManager* undo = undoManager();
    // The document is held weakly, so the undo stack does not keep it alive; if it is gone, the
    // undo does nothing. The elements are held by the closure and survive their deletion from the
    // document.
    if (undo)
        undo->registerUndo(this, [this, weak = std::weak_ptr<QBDesignDocument>(document), elements] {
            deleteDesignElements(weak.lock(), elements);
        });
    // An undo counts back the change that the first run counted, so undoing everything returns the
    // count to where it was.
    document->updateChangeCount(undo && undo->isUndoing() ? kit::Document::ChangeUndone : kit::Document::ChangeDone);
    if (QBScrollFocusViewInterface* focus = QBScrollFocusViewInterface::scrollFocusView())
        focus->setDocument(document);
}

void QBBookletImportController::deleteDesignElements(const std::shared_ptr<QBDesignDocument>& document,
                                                     const std::vector<std::shared_ptr<QBDesignElement>>& elements)
{
    if (!document || elements.empty())
        return;
    const auto contains = [&elements](const std::shared_ptr<QBDesignElement>& e) {
        return std::find(elements.begin(), elements.end(), e) != elements.end();
    };
    // The current element is changed before the deletion so that it does not point to a deleted
    // one. With A, B and C, B current, and B and C to go, A becomes current. If no other element
    // is left, it is not changed here.
    if (contains(document->currentDesignElement())) {
        for (const auto& other : document->enumerateDesignElements()) {
            if (!contains(other)) {
                document->setCurrentDesignElement(other);
                QBShellServices::shared().setPreferredElementType(other->name());
                break;
            }
        }
    }
    for (const auto& element : elements)
        document->deleteDesignElement(element);
    kit::UndoManager* undo = undoManager();
    // The same elements are put back, not copies, so references to them stay valid through undo
    // and redo.
    if (undo)
        undo->registerUndo(this, [this, weak = std::weak_ptr<QBDesignDocument>(document), elements] {
            addDesignElements(weak.lock(), elements);
        });
    document->updateChangeCount(undo && undo->isUndoing() ? kit::Document::ChangeUndone : kit::Document::ChangeDone);
    if (QBScrollFocusViewInterface* focus = QBScrollFocusViewInterface::scrollFocusView())
        focus->setDocument(document);
}
