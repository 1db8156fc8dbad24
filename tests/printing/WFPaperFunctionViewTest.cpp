/*
 * Builds the print panel over a small made-up paper catalogue and checks how its menus, buttons
 * and fields follow the chosen paper, printer and drives. Most panel tests take the same path:
 * catalogue() sets the papers, favourites and selected label, makePanel() builds the panel on
 * them, and labelDidChange() or printerDidChange() stands in for the user's choice. Results are
 * read from the widgets, the page, the settings and the shared print controller. Printer lists,
 * drive answers and sheets can arrive later through the event loop, so those checks use
 * waitUntil(). A few tests call static rules directly.
 */
#include "PaperPanelFixture.h"

#include "common/QBLocalizedString.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrlQuery>
#include "kit/ui/Sheet.h"

using namespace qmtest;

namespace {

const QString kZ = QStringLiteral("Quinvale/ZARVO");

QList<QByteArray> standardPapers()
{
    // Two papers share a manufacturer so that they group into a submenu, and one starts in lower
    // case to test the sort. The buymore values name different vendors, and the other papers have
    // none.
    return {
        panelPaper("Z1", "Zeta Labels", kZ, prop("buymore", "ZARVO:Z-1")),
        panelPaper("Z2", "alpha Labels", kZ, prop("buymore", "OTHERCO:A-2")),
        panelPaper("O1", "Odd Sheet", "Other", prop("directtodisc", "true")),
        panelPaper("D1", "Disc Direct", "DiscCo", prop("directtodisc", "true")),
        panelPaper("L1", "LightScribe Title Label", "LightScribe", prop("directtodisc", "true")),
    };
}

} // namespace

TEST_F(PaperPanelTest, MenuGroupsFavouritesWithOtherLastAndTheSelectedNonFavouriteAdded)
{
    // Disc Direct is selected but isn't a favourite, so the menu has to add it. Gone Paper is a
    // favourite that the catalogue lacks.
    catalogue(standardPapers(), QStringList{"Zeta Labels", "Odd Sheet", "alpha Labels", "Gone Paper"},
              "Disc Direct");
    makePanel();
    const QString edit = panel_->editMenuItem()->title();
    // A group shows its manufacturer's name until one of its papers is selected; then it shows
    // that paper's title, as DiscCo does here. Other comes after the named groups, before the
    // separator.
    EXPECT_EQ(topTitles(), (QStringList{kZ, "Disc Direct", "Other", "-", edit}));
    // Sorted without regard to case; the vanished favourite is skipped.
    EXPECT_EQ(subTitles(top(kZ)), (QStringList{"alpha Labels", "Zeta Labels"}));
    // The star marks the selected paper. top() still finds the group by manufacturer although its
    // title now reads Disc Direct.
    EXPECT_EQ(subTitles(top("DiscCo")), (QStringList{"Disc Direct*"}));
    EXPECT_EQ(subTitles(top("Other")), (QStringList{"Odd Sheet"}));
    EXPECT_EQ(panel_->labelList()->selectedItem(), top("DiscCo"));
    EXPECT_EQ(pagePaper(), "Disc Direct");
    EXPECT_FALSE(panel_->editMenuItem()->isEnabled());
}

TEST_F(PaperPanelTest, OtherIsLeftOutWhenEmptyAndItsPaperShowsWithTheFormat)
{
    catalogue(standardPapers(), QStringList{"Zeta Labels"}, "Zeta Labels");
    makePanel();
    EXPECT_EQ(topTitles(), (QStringList{"Zeta Labels", "-", panel_->editMenuItem()->title()}));
    panel_->labelDidChange(QStringLiteral("Odd Sheet"));
    EXPECT_EQ(pagePaper(), "Odd Sheet");
    EXPECT_EQ(selectedLabel(), "Odd Sheet");

    // The favourites are written straight to the settings, so the menu has to be rebuilt by hand
    // to take them in.
    kit::Defaults::standard()->setObject(QStringList{"Zeta Labels", "Odd Sheet"},
                                         QLatin1String(WFPaperLabelsFavoritesPrefKey));
    panel_->buildLabelMenu();
    // Other keeps its own name in front of the paper, and the Quinvale/ZARVO group goes back to
    // its manufacturer's name because the selection has left it.
    EXPECT_EQ(top("Other")->title(), "Other (Odd Sheet)");
    EXPECT_EQ(top(kZ)->title(), kZ);
}

TEST_F(PaperPanelTest, ChoosingAMenuItemSelectsItsPaper)
{
    catalogue(standardPapers(), QStringList{"Zeta Labels", "alpha Labels"}, "Zeta Labels");
    makePanel();
    auto item = top(kZ)->submenu()->itemAtIndex(0);
    ASSERT_EQ(item->title(), "alpha Labels");
    item->performAction();
    EXPECT_EQ(pagePaper(), "alpha Labels");
    EXPECT_EQ(selectedLabel(), "alpha Labels");
    EXPECT_EQ(top(kZ)->title(), "alpha Labels");
    EXPECT_EQ(subTitles(top(kZ)), (QStringList{"alpha Labels*", "Zeta Labels"}));
}

TEST_F(PaperPanelTest, UnknownNameIsStoredAndTheFirstMenuPaperShown)
{
    catalogue(standardPapers(), QStringList{"Zeta Labels", "alpha Labels"}, "Zeta Labels");
    makePanel();
    panel_->labelDidChange(QStringLiteral("No Such Paper"));
    // The stored label and the page part ways here: the setting keeps the unknown name, while the
    // page takes the first paper in menu order.
    EXPECT_EQ(selectedLabel(), "No Such Paper");
    EXPECT_EQ(pagePaper(), "alpha Labels");
}

TEST_F(PaperPanelTest, FallbackNameWhenTheMenuHasNoPapers)
{
    auto papers = standardPapers();
    papers << panelPaper("P1", "Plain Paper CD Folding Cover (US)", kZ, {});
    // The only favourite isn't in the catalogue and nothing is selected, so the menu offers no
    // paper to fall back on. The page then takes the plain folding cover by its fixed name, before
    // trying the sorted list.
    catalogue(papers, QStringList{"Gone Paper"}, {});
    makePanel();
    EXPECT_EQ(topTitles(), (QStringList{"-", panel_->editMenuItem()->title()}));
    panel_->labelDidChange(QStringLiteral("Also Gone"));
    EXPECT_EQ(pagePaper(), "Plain Paper CD Folding Cover (US)");
}

TEST_F(PaperPanelTest, FirstSortedNameWithoutTheFallbackPaper)
{
    catalogue(standardPapers(), QStringList{"Gone Paper"}, {});
    makePanel();
    panel_->labelDidChange(QStringLiteral("Also Gone"));
    EXPECT_EQ(pagePaper(), WFPrintController::printController()->sortedPaperNames().first());
}

TEST_F(PaperPanelTest, NoPapersAtAllLeaveAnEmptyPageThatCannotPrint)
{
    catalogue({}, QStringList{"Gone Paper"}, {});
    makePanel();
    panel_->labelDidChange(QStringLiteral("Anything"));
    // With no paper to show the page holds null, so code that reads printPaper() has to allow for
    // it; the panel turns Print off and logs the reason.
    EXPECT_EQ(page_->printPaper(), nullptr);
    EXPECT_FALSE(panel_->printButton()->isEnabled());
    EXPECT_TRUE(logged().contains(QString::fromLatin1(kWFNoPaperToShow)));
}

TEST_F(PaperPanelTest, BuyMoreFollowsTheStoreVendor)
{
    catalogue(standardPapers(), QStringList{"Zeta Labels", "alpha Labels"}, "Zeta Labels");
    makePanel();
    // The button is on when the vendor before the colon in the paper's buymore value equals the
    // store vendor in the settings: ZARVO:Z-1 matches, OTHERCO:A-2 doesn't, and Disc Direct has no
    // value at all.
    EXPECT_TRUE(panel_->buyMoreButton()->isEnabled());
    panel_->labelDidChange(QStringLiteral("alpha Labels"));
    EXPECT_FALSE(panel_->buyMoreButton()->isEnabled());
    panel_->labelDidChange(QStringLiteral("Disc Direct"));
    EXPECT_FALSE(panel_->buyMoreButton()->isEnabled());
    kit::Defaults::standard()->setObject(QStringLiteral("OTHERCO"), QLatin1String(kWFStoreVendorPrefKey));
    panel_->labelDidChange(QStringLiteral("alpha Labels"));
    EXPECT_TRUE(panel_->buyMoreButton()->isEnabled());
}

TEST_F(PaperPanelTest, BuyMoreOpensTheShopForTheSelectedPaper)
{
    catalogue(standardPapers(), QStringList{"Zeta Labels"}, "Zeta Labels");
    makePanel();
    panel_->buyMore();
    ASSERT_EQ(opened_.size(), 1);
    EXPECT_EQ(opened_[0].toString(QUrl::FullyEncoded),
              "https://shop.example.org/cgi-bin/buymore.pl?vendor=ZARVO&code=Z-1");
}

struct UrlCase {
    const char* host;
    const char* buymore;
    const char* expected; // empty: none
};

class BuyMoreUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(BuyMoreUrlTest, QueryValuesAreEncoded)
{
    const UrlCase c = GetParam();
    const auto url = WFPaperFunctionView::buyMoreURL(QString::fromUtf8(c.host), QString::fromUtf8(c.buymore));
    if (!*c.expected) {
        EXPECT_FALSE(url) << url->toString().toStdString();
        return;
    }
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toString(QUrl::FullyEncoded).toStdString(), c.expected);
    // What the server reads back is what the paper said.
    const QString buy = QString::fromUtf8(c.buymore);
    QUrlQuery query(*url);
    // The split is at the first colon only: Zärvo:ü:2 gives the vendor Zärvo and the code ü:2.
    // Reading the values back decoded also catches a separator left bare, since A&B unencoded
    // would end the code at A.
    EXPECT_EQ(query.queryItemValue("vendor", QUrl::FullyDecoded), buy.section(':', 0, 0));
    EXPECT_EQ(query.queryItemValue("code", QUrl::FullyDecoded), buy.section(':', 1));
}

// A host without a scheme gets https, and http is kept. No URL comes from a value without a colon,
// an empty host, another scheme or a host with a user name in it.
INSTANTIATE_TEST_SUITE_P(
    Urls, BuyMoreUrlTest,
    ::testing::Values(
        UrlCase{"https://shop.example.org", "ZARVO:A&B", "https://shop.example.org/cgi-bin/buymore.pl?vendor=ZARVO&code=A%26B"},
        UrlCase{"shop.example.org", "ZA RVO:X#1", "https://shop.example.org/cgi-bin/buymore.pl?vendor=ZA%20RVO&code=X%231"},
        UrlCase{"http://shop.example.org", "ZARVO:a/b=c", "http://shop.example.org/cgi-bin/buymore.pl?vendor=ZARVO&code=a%2Fb%3Dc"},
        UrlCase{"https://shop.example.org", "Zärvo:ü:2", "https://shop.example.org/cgi-bin/buymore.pl?vendor=Z%C3%A4rvo&code=%C3%BC%3A2"},
        UrlCase{"https://shop.example.org", "NOCOLON", ""},
        UrlCase{"ftp://shop.example.org", "ZARVO:1", ""},
        UrlCase{"javascript:alert(1)", "ZARVO:1", ""},
        UrlCase{"", "ZARVO:1", ""},
        UrlCase{"https://user@shop.example.org", "ZARVO:1", ""}));

TEST_F(PaperPanelTest, BuyMoreWithoutColonOnlySwitchesFunction)
{
    auto papers = standardPapers();
    papers << panelPaper("Z3", "Bare Labels", kZ, prop("buymore", "ZARVO"));
    catalogue(papers, QStringList{"Bare Labels"}, "Bare Labels");
    makePanel();
    panel_->buyMore();
    EXPECT_TRUE(opened_.isEmpty());
}

// The value shows once, in the field: the stepper beside it is its arrows
// only, and its upper arrow steps the field and the stored calibration.
TEST_F(PaperPanelTest, CalibrationSteppersShowOnlyTheirArrows)
{
    backend_->setPrinters({{"Laser", "Maker Laser", true}});
    catalogue(standardPapers(), QStringList{"Zeta Labels"}, "Zeta Labels");
    makePanel();
    // The printer list fills in after the panel is built, so the steppers are touched only once
    // there is a printer to store a calibration for.
    ASSERT_TRUE(waitUntil([this] { return panel_->printerList()->numberOfItems() == 1; }));
    for (QDoubleSpinBox* stepper : {panel_->leftStepper(), panel_->topStepper()}) {
        ASSERT_TRUE(stepper->isVisible());
        QLineEdit* text = stepper->findChild<QLineEdit*>();
        ASSERT_NE(text, nullptr);
        EXPECT_FALSE(text->isVisible());
        EXPECT_LE(stepper->width(), 24);
    }
    QDoubleSpinBox* left = panel_->leftStepper();
    const QPoint upper(left->width() / 2, left->height() / 4);
    QMouseEvent press(QEvent::MouseButtonPress, upper, left->mapToGlobal(upper), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(left, &press);
    // Qt steps on the press and keeps repeating while the button is held, so the release has to
    // follow to end it.
    QMouseEvent release(QEvent::MouseButtonRelease, upper, left->mapToGlobal(upper), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(left, &release);
    // The calibration starts at 20.0 and one step adds 0.5. The field writes numbers in the user's
    // locale, so the expected text goes through QLocale too.
    EXPECT_EQ(panel_->leftCalibration()->text(), QLocale().toString(20.5, 'f', 1));
    EXPECT_FLOAT_EQ(WFPrintController::printController()->calibrationFor("Laser")->value("left").toFloat(), 20.5f);
}

TEST_F(PaperPanelTest, UnknownPrintersAreIgnoredAndCalibrationsStored)
{
    backend_->setPrinters({{"Inkjet", "Maker Inkjet", true}, {"Laser", "Maker Laser", false}});
    catalogue(standardPapers(), QStringList{"Zeta Labels"}, "Zeta Labels");
    kit::Defaults::standard()->setObject(QStringLiteral("Laser"), QLatin1String(WFPrintSelectedPrinterPrefKey));
    makePanel();
    ASSERT_TRUE(waitUntil([this] { return panel_->printerList()->numberOfItems() == 2; }));
    EXPECT_EQ(panel_->printerList()->titleOfSelectedItem(), "Laser");
    EXPECT_EQ(WFPrintController::printController()->printer(), "Laser");

    panel_->printerDidChange(QStringLiteral("Nonesuch"));
    EXPECT_EQ(WFPrintController::printController()->printer(), "Laser");

    panel_->leftDidChange(22.5f);
    EXPECT_EQ(panel_->leftCalibration()->text(), QLocale().toString(22.5, 'f', 1));
    EXPECT_DOUBLE_EQ(panel_->leftStepper()->value(), 22.5);
    auto stored = WFPrintController::printController()->calibrationFor("Laser");
    ASSERT_TRUE(stored);
    EXPECT_FLOAT_EQ(stored->value("left").toFloat(), 22.5f);
    EXPECT_FLOAT_EQ(stored->value("top").toFloat(), 20.0f);

    // Text that is no number changes nothing.
    panel_->topCalibration()->setText("twenty");
    // setText() doesn't send editingFinished, so the test sends it to stand for the user leaving
    // the field; the panel then puts the last good value back.
    emit panel_->topCalibration()->editingFinished();
    EXPECT_EQ(panel_->topCalibration()->text(), QLocale().toString(20.0, 'f', 1));
    EXPECT_FLOAT_EQ(WFPrintController::printController()->calibrationFor("Laser")->value("top").toFloat(), 20.0f);

    // Another printer shows its own calibration; back again shows the stored one.
    panel_->printerDidChange(QStringLiteral("Inkjet"));
    EXPECT_EQ(panel_->leftCalibration()->text(), QLocale().toString(20.0, 'f', 1));
    panel_->printerDidChange(QStringLiteral("Laser"));
    EXPECT_EQ(panel_->leftCalibration()->text(), QLocale().toString(22.5, 'f', 1));
}

TEST_F(PaperPanelTest, DiscControlsAndDefault)
{
    catalogue(standardPapers(), QStringList{"Zeta Labels", "Disc Direct"}, "Zeta Labels");
    makePanel();
    EXPECT_FALSE(panel_->discControlsShowing());
    EXPECT_FALSE(panel_->printOutlinesButton()->isHidden());
    panel_->labelDidChange(QStringLiteral("Disc Direct"));
    EXPECT_TRUE(panel_->discControlsShowing());
    EXPECT_TRUE(panel_->printOutlinesButton()->isHidden());
    // The default button is off while the diameters are at their defaults, 117 mm and 41 mm.
    EXPECT_FALSE(panel_->defaultDiamButton()->isEnabled());
    EXPECT_EQ(panel_->totalDiamEdit()->text(), QLocale().toString(117.0, 'f', 1));
    EXPECT_EQ(panel_->holeDiamEdit()->text(), QLocale().toString(41.0, 'f', 1));

    panel_->totalDiamDidChange(110);
    EXPECT_TRUE(panel_->defaultDiamButton()->isEnabled());
    EXPECT_NEAR(page_->labelViews()[0]->printLabel()->size().width, 110 * kMM, 0.01);

    // A hole as wide as the disc is refused and changes nothing.
    panel_->holeDiamDidChange(120);
    EXPECT_NEAR(page_->labelViews()[0]->printLabel()->size().width, 110 * kMM, 0.01);

    panel_->defaultDiam();
    EXPECT_FALSE(panel_->defaultDiamButton()->isEnabled());
    EXPECT_EQ(panel_->totalDiamEdit()->text(), QLocale().toString(117.0, 'f', 1));
    EXPECT_NEAR(page_->labelViews()[0]->printLabel()->size().width, 117 * kMM, 0.01);

    panel_->labelDidChange(QStringLiteral("Zeta Labels"));
    EXPECT_FALSE(panel_->discControlsShowing());
}

TEST_F(PaperPanelTest, NoLightScribePapersWithoutTheBridge)
{
    catalogue(standardPapers(), QStringList{"Zeta Labels", "LightScribe Title Label"}, "Zeta Labels");
    makePanel();
    EXPECT_EQ(top("LightScribe"), nullptr);
    EXPECT_EQ(panel_->lightScribePrinting(), nullptr);

    // Selected anyway (a script): Print stays off and the sheet and the
    // download page come.
    panel_->labelDidChange(QStringLiteral("LightScribe Title Label"));
    EXPECT_TRUE(panel_->lightScribeButtonsShowing());
    EXPECT_FALSE(panel_->printButton()->isEnabled());
    ASSERT_TRUE(waitUntil([this] { return !opened_.isEmpty(); }));
    EXPECT_EQ(opened_.last().toString(), "https://shop.example.org/quillmark/download.html");
    EXPECT_NE(kit::Sheet::attachedSheet(window_.get()), nullptr);
}

TEST_F(PaperPanelTest, LightScribeWithTheBridgeTestsForDrives)
{
    // The factory has to be set before the panel is built, or the panel would find no bridge and
    // leave the LightScribe group out.
    QBLightScribePrinting::setFactory([] { return std::make_unique<FakeBridge>(); });
    catalogue(standardPapers(), QStringList{"Zeta Labels", "LightScribe Title Label"}, "Zeta Labels");
    makePanel();
    EXPECT_NE(top("LightScribe"), nullptr);
    FakeBridge::drives = true;
    panel_->labelDidChange(QStringLiteral("LightScribe Title Label"));
    EXPECT_FALSE(panel_->printButton()->isEnabled());
    EXPECT_TRUE(waitUntil([this] { return panel_->printButton()->isEnabled(); }));
    EXPECT_TRUE(panel_->printOutlinesButton()->isHidden());
    EXPECT_FALSE(panel_->discControlsShowing());

    panel_->labelDidChange(QStringLiteral("Zeta Labels"));
    EXPECT_TRUE(panel_->printButton()->isEnabled());
    EXPECT_FALSE(panel_->lightScribeButtonsShowing());
}

// A bridge that answers when the test says so, as a library slow to list
// its drives does.
struct HeldBridge : QBLightScribePrinting {
    // Shared by all instances because the factory hands each bridge over to the panel, so the test
    // has no pointer to one. It outlives a test and has to be cleared at the start of the next.
    static inline std::vector<DrivesAnswer> pending;
    void isPrintingEnabled(QWidget*, DrivesAnswer answer) override { pending.push_back(std::move(answer)); }
    void diagnostics(QWidget*) override {}
    void printLabelNamed(const QString&, const QByteArray&, kit::Size, QWidget*) override {}
    static void answer(Drives drives)
    {
        std::vector<DrivesAnswer> answers;
        // The answers are moved out before they are called: one that asks for the drives again
        // would otherwise add to the vector while the loop walks it. Such a new request stays
        // pending for the next call.
        answers.swap(pending);
        for (DrivesAnswer& a : answers)
            a(drives);
    }
};

// While the drives are listed Print is off and the panel says why; what the
// test found stays said under the disc mark, and the "not available" sheet
// tells each state of the library once, not at every visit or start.
TEST_F(PaperPanelTest, TheDriveStateIsShownAndNotAvailableIsToldOncePerState)
{
    HeldBridge::pending.clear();
    QBLightScribePrinting::setFactory([] { return std::make_unique<HeldBridge>(); });
    catalogue(standardPapers(), QStringList{"Zeta Labels", "LightScribe Title Label"}, "Zeta Labels");
    makePanel();
    QLabel* state = panel_->driveStateLabel();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->isHidden());
    const auto sheet = [this] { return kit::Sheet::attachedSheet(window_.get()); };
    const auto choose = [&](HeldBridge::Drives drives) {
        // Going to another paper first makes this a fresh visit, which starts a new drive test.
        panel_->labelDidChange(QStringLiteral("Zeta Labels"));
        panel_->labelDidChange(QStringLiteral("LightScribe Title Label"));
        EXPECT_FALSE(panel_->printButton()->isEnabled());
        EXPECT_TRUE(waitUntil([] { return !HeldBridge::pending.empty(); }));
        EXPECT_FALSE(state->isHidden());
        EXPECT_EQ(state->text(), QBLocalizedString(QStringLiteral("Looking for LightScribe drives...")));
        HeldBridge::answer(drives);
    };
    // The result of the wait doesn't matter, since no sheet within 300 ms is a valid outcome. A
    // sheet that came is closed, so that it can't count as news in the next round.
    const auto toldAgain = [&] {
        // The sheet is queued; a moment shows whether it comes.
        waitUntil([&] { return sheet() != nullptr; }, 300);
        QWidget* s = sheet();
        if (s)
            kit::Sheet::endSheet(s, 1);
        return s != nullptr;
    };

    struct Visit {
        HeldBridge::Drives drives;
        const char* shown;
        bool told;
    };
    // The panel remembers the last state it told. None is told once, NoAnswer is a different state
    // and told once, Found needs no sheet but clears the memory, so the final None is told again.
    const Visit visits[] = {
        {HeldBridge::Drives::None, "No LightScribe drives found.", true},
        {HeldBridge::Drives::None, "No LightScribe drives found.", false},
        {HeldBridge::Drives::NoAnswer, "LightScribe does not answer", true},
        {HeldBridge::Drives::NoAnswer, "LightScribe does not answer", false},
        {HeldBridge::Drives::Found, "", false},
        // Found in between: the lost drives are news again.
        {HeldBridge::Drives::None, "No LightScribe drives found.", true},
    };
    int i = 0;
    for (const Visit& v : visits) {
        choose(v.drives);
        EXPECT_EQ(state->text(), *v.shown ? QBLocalizedString(QString::fromUtf8(v.shown)) : QString()) << i;
        EXPECT_EQ(panel_->printButton()->isEnabled(), v.drives == HeldBridge::Drives::Found) << i;
        EXPECT_EQ(toldAgain(), v.told) << i;
        ++i;
    }

    // A start of its own (a new panel over the same settings) says nothing new.
    panel_.reset();
    // The panel goes before its window, and cleanUp() before the new panel is made. What was told
    // last is None and lives in the settings, which the reset leaves alone, so the new panel stays
    // silent about None.
    window_.reset();
    WFPaperFunctionView::cleanUp();
    HeldBridge::pending.clear();
    makePanel();
    // The old label went with the old panel. choose() holds state by reference, so assigning the
    // new label here is enough for it to look at the right one.
    state = panel_->driveStateLabel();
    choose(HeldBridge::Drives::None);
    EXPECT_EQ(state->text(), QBLocalizedString(QStringLiteral("No LightScribe drives found.")));
    EXPECT_FALSE(toldAgain());
    // Print asks, so it is told.
    panel_->printLabels(kit::Sender());
    // The answer follows with no wait, so the request has to be pending when printLabels()
    // returns. A user's print is told even though the state is the same as before.
    HeldBridge::answer(HeldBridge::Drives::None);
    EXPECT_TRUE(toldAgain());

    panel_->labelDidChange(QStringLiteral("Zeta Labels"));
    EXPECT_TRUE(state->isHidden());
    EXPECT_TRUE(panel_->printButton()->isEnabled());
}

// A script printing a disc paper is answered at once from the last drive
// test and shown no sheet; with drives found, it goes on to the disc.
TEST_F(PaperPanelTest, AScriptPrintingADiscPaperIsAnsweredWithoutSheets)
{
    QBLightScribePrinting::setFactory([] { return std::make_unique<FakeBridge>(); });
    catalogue(standardPapers(), QStringList{"Zeta Labels", "LightScribe Title Label"}, "Zeta Labels");
    makePanel();
    panel_->labelDidChange(QStringLiteral("LightScribe Title Label"));
    ASSERT_TRUE(waitUntil([this] { return kit::Sheet::attachedSheet(window_.get()) != nullptr; }));
    // The sheet from choosing the paper is closed first; left open, it would pass for one raised
    // by the script's print.
    kit::Sheet::endSheet(kit::Sheet::attachedSheet(window_.get()), 1);
    const int asked = FakeBridge::tests;
    QString error;
    EXPECT_FALSE(panel_->printLabelsFromScript(QString(), &error));
    EXPECT_EQ(error, "The disc printer is not ready");
    // The condition is never true: this just runs the event loop for 50 ms so that a queued sheet
    // would have time to show.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(kit::Sheet::attachedSheet(window_.get()), nullptr);
    EXPECT_EQ(FakeBridge::tests, asked);

    FakeBridge::drives = true;
    panel_->labelDidChange(QStringLiteral("LightScribe Title Label"));
    ASSERT_TRUE(waitUntil([this] { return panel_->printButton()->isEnabled(); }));
    EXPECT_TRUE(panel_->printLabelsFromScript(QString(), &error));
    // The count covers the renewed choice of the paper and the accepted print; the refused print
    // added none.
    EXPECT_EQ(FakeBridge::tests, asked + 2);
}

TEST_F(PaperPanelTest, HideShowAndFrame)
{
    catalogue(standardPapers(), QStringList{"Zeta Labels"}, "Zeta Labels");
    makePanel();
    QPushButton* button = panel_->buyMoreButton();
    // Despite the method's name, false hides the item and true shows it.
    panel_->setHidden(button, false);
    EXPECT_TRUE(button->isHidden());
    ASSERT_EQ(std::count(panel_->hiddenItems().begin(), panel_->hiddenItems().end(), button), 1);
    panel_->setHidden(button, false);
    // Hiding twice lists the item once, so a single show is enough to take it off the list.
    EXPECT_EQ(std::count(panel_->hiddenItems().begin(), panel_->hiddenItems().end(), button), 1);

    panel_->setFrame(kit::Rect(0, 0, 360, 700));
    // The panel was resized while the button was hidden, so showing it has to work out a new place
    // rather than bring back the old geometry.
    panel_->setHidden(button, true);
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(std::count(panel_->hiddenItems().begin(), panel_->hiddenItems().end(), button), 0);
    waitUntil([] { return false; }, 30);
    // Back in its column of the wider panel, as wide as the paper pop-up above it.
    EXPECT_EQ(button->geometry().left(), panel_->labelList()->geometry().left());
    EXPECT_EQ(button->geometry().width(), panel_->labelList()->geometry().width());
    EXPECT_GT(button->geometry().width(), 40);
    panel_->setHidden(button, true);
    EXPECT_FALSE(button->isHidden());
}

TEST(WFPaperFunctionViewRules, FieldNumbers)
{
    EXPECT_EQ(WFPaperFunctionView::fieldNumber("21.5"), std::optional<float>(21.5f));
    EXPECT_EQ(WFPaperFunctionView::fieldNumber(" 3 "), std::optional<float>(3.0f));
    EXPECT_FALSE(WFPaperFunctionView::fieldNumber("abc"));
    EXPECT_FALSE(WFPaperFunctionView::fieldNumber(""));
    // Surrounding spaces are dropped above. nan and inf parse as numbers in Qt but are refused,
    // and so is 1e39, which is beyond the largest float of about 3.4e38.
    EXPECT_FALSE(WFPaperFunctionView::fieldNumber("nan"));
    EXPECT_FALSE(WFPaperFunctionView::fieldNumber("inf"));
    EXPECT_FALSE(WFPaperFunctionView::fieldNumber("1e39"));
}

TEST(WFPaperFunctionViewRules, DisplayTitles)
{
    WFPrintPaper paper;
    paper.setName("Plain Paper CD Folding Cover (US)");
    paper.setManufacturer("Plain Paper (US)");
    // Of these three manufacturers only Other is shown in front of the name; the other two leave
    // the paper's name alone.
    EXPECT_EQ(WFPaperFunctionView::displayTitleForPaper(paper), "Plain Paper CD Folding Cover (US)");
    paper.setManufacturer("Other");
    EXPECT_EQ(WFPaperFunctionView::displayTitleForPaper(paper), "Other (Plain Paper CD Folding Cover (US))");
    paper.setManufacturer("Quinvale/ZARVO");
    EXPECT_EQ(WFPaperFunctionView::displayTitleForPaper(paper), "Plain Paper CD Folding Cover (US)");
}
