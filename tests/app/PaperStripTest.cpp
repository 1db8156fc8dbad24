// The element strip beside the sheet in the main window's Paper function,
// over the application's own catalogue.
#include "MainWindowFixture.h"

#include "browsers/QBElementCell.h"
#include "browsers/QBElementSelectorView.h"
#include "browsers/QBElementThumbController.h"
#include "browsers/QBElementsFocusView.h"
#include "kit/ui/ViewHost.h"
#include "printing/WFPrintLabelView.h"
#include "printing/WFPrintPaperView.h"

#include <QMouseEvent>

namespace {

class PaperStripTest : public apptest::MainWindowFixture {
protected:
    void SetUp() override
    {
        QBElementsFocusView::installElementViews();
        apptest::MainWindowFixture::SetUp();
        // The page of the sheet is made once a process; each case's print
        // controller is given it.
        WFPrintController::startLoading()->setPrintPaperView(WFPrintPaperView::sharedPage());
        editDesign();
        holder()->setCurrentFunction(kQBPaperFunction);
        auto* panel = dynamic_cast<WFPaperFunctionView*>(window()->widgetWithTag(WFPaperFunctionView::kTag));
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(qmtest::waitUntil([&] { return panel->paperLoadingLock()->isOpen(); }));
        panel->labelDidChange(QStringLiteral("CD/DVD Labels 2-up (A4)"));
        ASSERT_NE(page(), nullptr);
        // Emptied of what earlier cases left on it, it takes this case's
        // design as an empty page takes the selected one.
        for (const auto& slot : page()->labelViews())
            slot->setDesignDocument(nullptr);
        page()->tryToFillSlotWithDocument(design);
        holder()->setDocument(design);
        ASSERT_EQ(page()->labelViews().size(), 2u);
    }
    void TearDown() override
    {
        apptest::MainWindowFixture::TearDown();
        QBElementThumbController::shutdownElementThumbController();
    }

    WFPrintPaperView* page() const
    {
        return dynamic_cast<WFPrintPaperView*>(WFPrintController::printController()->printPaperView());
    }
    QBElementSelectorView* strip() const { return dynamic_cast<QBElementSelectorView*>(window()->viewWithTag(119)); }

    // A click of the pointer at a point of the strip, as the window gets it:
    // the release is already waiting when the press starts tracking.
    void clickStrip(kit::Point p)
    {
        kit::ViewHost* host = strip()->host();
        const QPointF at = host->widgetPointFromBase(strip()->convertPointToView(p, nullptr));
        QCoreApplication::postEvent(host, new QMouseEvent(QEvent::MouseButtonRelease, at, host->mapToGlobal(at),
                                                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        QMouseEvent press(QEvent::MouseButtonPress, at, host->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(host, &press);
    }
};

// The page puts the focused design into its first slot by itself; the "+"
// beside the disc's thumbnail then fills the second, and a further press,
// with every disc slot showing it, changes nothing.
TEST_F(PaperStripTest, ThePlusPlacesTheLabelInTheNextSlotThatDoesNotShowIt)
{
    const auto disc = design->enumerateDesignElements().front();
    ASSERT_EQ(page()->labelViews()[0]->actualDesignElement(), disc);
    ASSERT_EQ(page()->labelViews()[1]->actualDesignElement(), nullptr);
    ASSERT_NE(strip(), nullptr);
    ASSERT_FALSE(strip()->elementCells().empty());
    QBElementCell* cell = strip()->elementCells().front();
    ASSERT_TRUE(cell->canGo());
    // Drawn once, the cell knows where its button is.
    strip()->host()->grab();
    const kit::Rect plus = cell->goRect();
    ASSERT_GT(plus.minX(), 0);

    clickStrip(kit::Point(plus.midX(), plus.midY()));
    EXPECT_EQ(page()->labelViews()[1]->actualDesignElement(), disc);
    EXPECT_EQ(page()->labelViews()[0]->actualDesignElement(), disc);

    clickStrip(kit::Point(plus.midX(), plus.midY()));
    EXPECT_EQ(page()->labelViews()[0]->actualDesignElement(), disc);
    EXPECT_EQ(page()->labelViews()[1]->actualDesignElement(), disc);
}

} // namespace
