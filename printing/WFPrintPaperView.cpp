/*
 * Lays out one page of label slots for the current paper and draws it on screen or into a print
 * run. setPrintPaper stores the paper and updatePrintPaper rebuilds labelViews_ from it, moving
 * placed designs from the old slot views to the new ones. The fill, clear and counter methods work
 * on that same vector, so slot order is paper order plus whatever addPrintLabelView appended. A
 * rebuild can also write the controller's and the shared print info, and it ends with a change
 * notification.
 */
#include "printing/WFPrintPaperView.h"

#include <algorithm>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/ImageRep.h"
#include "kit/print/PrintOperation.h"
#include "model/QBDesignDocument.h"
#include "printing/WFPrintController.h"
#include "printing/WFPrintShellHooks.h"

namespace {

constexpr char kA4[] = "A4";
constexpr char kLetter[] = "Letter";
constexpr char kPdfType[] = "pdf";
// The calibration page is laid out on a letter-size page from its top.
constexpr float kCalibrationPageHeight = 792;
constexpr kit::Point kInstructionsOffset(70, 265);

// A resource that is missing or cannot be read draws nothing, so the rest of the calibration page
// still prints.
void drawResourcePDF(const char* name, kit::Point at)
{
    const QString path = kit::Bundle::mainBundle()->pathForResource(QLatin1String(name), QLatin1String(kPdfType));
    if (path.isEmpty())
        return;
    if (const auto rep = kit::ImageRep::imageRepWithContentsOfFile(path))
        rep->drawAtPoint(at);
}

} // namespace

WFPrintPaperView* WFPrintPaperView::sharedPage()
{
    // Static, so the deferred block below can test whether the page it was queued for is still the
    // current one.
    static std::unique_ptr<WFPrintPaperView> page;
    WFPrintController* controller = WFPrintController::startLoading();
    // The page of the print controller: a controller made anew (tests reset
    // it) gets a page of its own, rather than one it never heard of.
    if (page && controller->printPaperView() == page.get())
        return page.get();
    page = std::make_unique<WFPrintPaperView>();
    controller->setPrintPaperView(page.get());
    // The block runs when the gate opens, so it checks again: a replaced page, or one that has
    // been given a paper meanwhile, is left as it is.
    controller->gotInitInfo().whenOpen([controller] {
        if (!page || controller->printPaperView() != page.get() || page->printPaper())
            return;
        const QString stored = kit::Defaults::standard()->stringForKey(QLatin1String(WFPaperSelectedLabelPrefKey));
        // The stored name may belong to a paper that is gone; then the first sorted name is used,
        // and with no papers the page stays empty.
        WFPrintPaperPtr paper = controller->paperWithName(stored);
        if (!paper) {
            const QStringList names = controller->sortedPaperNames();
            if (!names.isEmpty())
                paper = controller->paperWithName(names.first());
        }
        if (paper)
            controller->changePrintPaper(paper);
    });
    return page.get();
}

WFPrintPaperView::WFPrintPaperView(kit::Rect frame) : kit::View(frame)
{
    // The block holds a bare this, so the destructor has to remove the observer under the same
    // key.
    kit::NotificationCenter::defaultCenter().addObserver(
        this, [this](const kit::Notification&) { bleedDidChange(); }, QString::fromLatin1(WFPrintPaperViewBleedDidChange));
}

WFPrintPaperView::~WFPrintPaperView()
{
    kit::NotificationCenter::defaultCenter().removeObserver(this);
}

std::optional<QString> WFPrintPaperView::printPaperName() const
{
    if (!printPaper_)
        return std::nullopt;
    return printPaper_->name();
}

std::vector<std::shared_ptr<WFPrintLabelViewInterface>> WFPrintPaperView::printLabelViews()
{
    return {labelViews_.begin(), labelViews_.end()};
}

void WFPrintPaperView::setPrintPaper(const std::shared_ptr<WFPrintPaper>& paper)
{
    // Stored before the rebuild, because updatePrintPaper reads printPaper_ and returns at once
    // when it is null.
    printPaper_ = paper;
    if (paper) {
        updatePrintPaper();
        return;
    }
    kit::log(QString::fromLatin1(kWFPrintPaperEscapeHatch));
    labelViews_.clear();
    // A copy of the list, since removing a view from its parent changes the parent's own list
    // during the loop.
    const std::vector<kit::View*> subs = subviews();
    for (kit::View* sub : subs)
        sub->removeFromSuperview();
    setNeedsDisplay(true);
}

void WFPrintPaperView::updatePrintPaper()
{
    if (!printPaper_)
        return;
    const WFPrintPaper& paper = *printPaper_;
    WFPrintController* controller = WFPrintController::printController();

    // 1. The print info: the paper's own, else the controller's made to fit.
    kit::print::PrintInfo info;
    if (paper.printInfo()) {
        // A paper with its own page setup is used as it stands; the controller's and the shared
        // print info are then not touched.
        info = *paper.printInfo();
    } else {
        info = controller->printInfo();
        const QString sizeName = paper.paperSizeName();
        // When the paper's size name is refused, the two common sizes are tried under their plain
        // names. That second result need not be checked, because the size itself is compared next.
        if (!info.setPaperName(sizeName)) {
            if (sizeName == QLatin1String(kWFPageSizeA4))
                info.setPaperName(QLatin1String(kA4));
            else if (sizeName == QLatin1String(kWFPageSizeLetter))
                info.setPaperName(QLatin1String(kLetter));
        }
        // Whatever size the name brought, the paper's own size wins.
        if (info.paperSize() != paper.paperSize())
            info.setPaperSize(paper.paperSize());
        controller->setPrintInfo(info);
        kit::print::PrintInfo::setShared(info);
    }

    // 2. The page: the medium's size, or the print info's.
    const kit::Size page = paper.paperSizeFixedByMedium() ? paper.paperSize() : info.paperSize();
    // Frame and bounds get the same size, so slot coordinates are page units without scaling.
    setFrameSize(page);
    setBoundsSize(page);

    // 3-5. New slot views; placed designs move over by type, in order.
    std::vector<std::shared_ptr<WFPrintLabelView>> old;
    // The swap empties labelViews_ while old keeps the former views alive until their designs have
    // been moved.
    old.swap(labelViews_);
    const std::vector<kit::View*> subs = subviews();
    for (kit::View* sub : subs)
        sub->removeFromSuperview();
    const bool adjustDiscs = paper.isDirectToDisc()
        && paper.manufacturer() != QLatin1String(kWFPaperManufacturerLightScribe);
    for (const auto& label : paper.printLabels()) {
        const std::shared_ptr<WFPrintLabel> slot
            = adjustDiscs ? controller->adjustDirectToQuillmark(*label, paper) : label;
        auto view = WFPrintLabelView::printLabelViewWithLabel(slot, paper.printLabels());
        // Takes the first old view of the same type. With old slots A(x), A(y) and new slots A, B,
        // A, the first A gets x, B gets nothing and the second A gets y.
        for (auto it = old.begin(); it != old.end(); ++it) {
            if ((*it)->printLabel()->labelType() == slot->labelType()) {
                if ((*it)->actualDesignElement())
                    view->setActualDesignElement((*it)->actualDesignElement());
                // Used up even when it held no design, so an empty first slot stays empty and the
                // second slot's design does not slide forward. The break must follow, as the erase
                // invalidates the iterator.
                old.erase(it);
                break;
            }
        }
        labelViews_.push_back(std::move(view));
    }

    // 6. An empty page takes the design selected in the list.
    if (!anyLabelSlotsFilled()) {
        if (const auto selected = WFPrintShellHooks::selectedDocument())
            tryToFillSlotWithDocument(selected);
    }

    // 7.
    setNeedsDisplay(true);
    // Posted last, so observers find the new slots, designs and page size in place.
    kit::NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(WFPrintPaperViewDidChange), this);
}

void WFPrintPaperView::addPrintLabelView(const std::shared_ptr<WFPrintLabelView>& view)
{
    if (view)
        labelViews_.push_back(view);
}

WFPrintLabelView* WFPrintPaperView::hitLabel(kit::Point point) const
{
    for (const auto& v : labelViews_) {
        if (v->hitTest(point))
            return v.get();
    }
    return nullptr;
}

bool WFPrintPaperView::anyLabelSlotsFilled() const
{
    for (const auto& v : labelViews_) {
        if (v->actualDesignElement())
            return true;
    }
    return false;
}

bool WFPrintPaperView::docSelectionCouldFillLabel() const
{
    // A filled page with several slots is left alone; on a single-slot paper the selected design
    // may replace the one shown.
    return !anyLabelSlotsFilled() || (printPaper_ && printPaper_->printLabels().size() == 1);
}

bool WFPrintPaperView::clearLabelSlotsOfDeletedDocs()
{
    bool cleared = false;
    for (const auto& v : labelViews_)
        cleared = v->clearIfDesignDeleted() || cleared;
    return cleared;
}

void WFPrintPaperView::tryToFillSlotWithDocument(const std::shared_ptr<QBDesignDocument>& document)
{
    if (!document)
        return;
    for (const auto& v : labelViews_) {
        // Slots already showing this document are passed over, so a repeated call goes on to the
        // next fitting slot. A slot showing another document can be taken over.
        if (document->containsDesignElementOfType(v->designElement()) && v->designDocument() != document) {
            v->setDesignDocument(document);
            return;
        }
    }
}

bool WFPrintPaperView::tryToFillSlotWithElement(const QBDesignElementPtr& element, int counter)
{
    if (!element)
        return false;
    std::vector<WFPrintLabelView*> compatible;
    for (const auto& v : labelViews_) {
        if (v->labelCompatibleWithDesignElement(*element))
            compatible.push_back(v.get());
    }
    if (compatible.empty())
        return false;
    // The counter wraps around the compatible slots: with 3 of them, counter 4 gives 4 % 3 = 1,
    // the second one. Zero and negative counters give the first.
    const size_t index = counter < 1 ? 0 : size_t(counter) % compatible.size();
    compatible[index]->setActualDesignElement(element);
    return true;
}

int WFPrintPaperView::counterOfNextSlotWithout(const QBDesignElementPtr& element, int counter) const
{
    if (!element)
        return counter;
    std::vector<const WFPrintLabelView*> compatible;
    for (const auto& v : labelViews_) {
        if (v->labelCompatibleWithDesignElement(*element))
            compatible.push_back(v.get());
    }
    const int m = int(compatible.size());
    const int from = std::max(counter, 0);
    // With 3 compatible slots, counter 4 and only slot 0 free, the steps try 1, 2 and 0 and return
    // 6, which tryToFillSlotWithElement maps back to slot 0. With no compatible slot the loop does
    // not run, so nothing is divided by zero.
    for (int step = 0; step < m; ++step)
        if (compatible[size_t((from + step) % m)]->actualDesignElement() != element)
            return from + step;
    return counter;
}

bool WFPrintPaperView::paperWillAcceptElementType(const QString& type) const
{
    for (const auto& v : labelViews_) {
        if (v->labelCompatibleWithElementType(type))
            return true;
    }
    return false;
}

void WFPrintPaperView::setFunction(int)
{
    // Cleared first, so that slots of deleted designs count as empty when
    // docSelectionCouldFillLabel decides.
    clearLabelSlotsOfDeletedDocs();
    if (const auto selected = WFPrintShellHooks::selectedDocument(); selected && docSelectionCouldFillLabel())
        tryToFillSlotWithDocument(selected);
    updatePrintPaper();
}

void WFPrintPaperView::setDocument(const std::shared_ptr<QBDesignDocument>& document)
{
    clearLabelSlotsOfDeletedDocs();
    if (document && docSelectionCouldFillLabel())
        tryToFillSlotWithDocument(document);
}

void WFPrintPaperView::bleedDidChange()
{
    if (printPaper_)
        updatePrintPaper();
}

void WFPrintPaperView::drawRect(kit::Rect rect)
{
    kit::GraphicsContext* context = kit::GraphicsContext::currentContext();
    if (!context)
        return;
    // Designs removed since the last draw leave their slots first.
    for (const auto& v : labelViews_)
        v->clearIfDesignRemoved();
    const kit::Rect page = frame();
    if (context->isDrawingToScreen()) {
        if (page.isEmpty())
            return;
        kit::Color::whiteColor().set();
        kit::BezierPath::fillRect(kit::Rect(0, 0, page.width(), page.height()));
        kit::BezierPath border = kit::BezierPath::bezierPathWithRect(kit::Rect(0, 0, page.width(), page.height()));
        border.setLineWidth(1.2f);
        kit::Color::darkGrayColor().setStroke();
        border.stroke();
        for (const auto& v : labelViews_)
            v->drawRect(v->frame(), false, this);
        return;
    }
    // Both stay false without a running print operation, and the slots are then drawn without
    // outlines.
    bool calibrate = false, outline = false;
    if (kit::print::PrintOperation* op = kit::print::PrintOperation::currentOperation()) {
        const QVariantMap& d = op->printInfo().dictionary();
        calibrate = d.value(QLatin1String(WFPrintPaperCalibrate)).toBool();
        outline = d.value(QLatin1String(WFPrintPaperOutlineLabels)).toBool();
    }
    if (calibrate) {
        // The offset keeps the top edges together: on a page 842 high the PDF starts at 842 - 792
        // = 50 and the instructions at 50 + 265 = 315.
        const float h = rect.height();
        drawResourcePDF(kWFCalibrationPageResource, kit::Point(0, h - kCalibrationPageHeight));
        drawResourcePDF(kWFCalibrationInstructionsResource,
                        kit::Point(kInstructionsOffset.x, h - kCalibrationPageHeight + kInstructionsOffset.y));
        return;
    }
    for (const auto& v : labelViews_)
        v->drawRect(v->frame(), outline, this);
}
