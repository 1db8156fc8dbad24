// The favourite-paper editor: its columns, check boxes, typing-select, page
// preview and the sheet's end, on a test window.
#include "EditLabelListFixture.h"

#include "common/QBLocalizedString.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace qmtest;

namespace {

// Drives the favourite-paper sheet through its lists, keys and buttons, and checks the box states,
// the working list of favourites and the stored setting that result. Most tests open it on the
// eight papers of makersPapers() with a chosen stored list, toggle or select rows, and compare.
// Column 0 holds makers, column 1 the papers of the selected maker, column 2 the preview of the
// selected paper. Box states are compared as text: "1" is on, "0" off, "-1" mixed. A test that
// opens the sheet more than once ends it before opening it again.
const QString kZ = QStringLiteral("Quinvale/ZARVO");

// Makers in name order of their papers: Beta (B...), Acme (C...), ZARVO (Q...).
QList<QByteArray> makersPapers()
{
    const QString dtd = prop("directtodisc", "true");
    return {
        panelPaper("B1", "Beta Round", "BetaCo", dtd),
        panelPaper("C1", "Circle One", "AcmeCo", dtd),
        panelPaper("C2", "Circle Two", "AcmeCo", dtd),
        panelPaper("C3", "Circle Three", "AcmeCo", dtd),
        panelPaper("O1", "Odd Sheet", "Other", dtd),
        panelPaper("Q1", "Quinvale/ZARVO CD Labels", kZ, {}),
        panelPaper("Q2", "Quinvale/ZARVO DVD Labels", kZ, {}),
        panelPaper("Q3", "Quinvale/ZARVO Disc Inserts", kZ, {}),
    };
}

} // namespace

TEST_F(EditLabelListTest, ColumnOneListsMakersEditionFirstOtherLastWithTheirStates)
{
    // No value in favourites means that nothing was ever stored, which is a different case from a
    // stored list that is empty.
    struct Case {
        const char* name;
        std::optional<QStringList> favourites;
        QStringList states; // per row of column 0
    };
    // The states follow the rows edition, BetaCo, AcmeCo, Other. In the third case AcmeCo has one
    // of its three papers in the list, so it is mixed, while BetaCo and Other have their single
    // paper in it and are on. In the fourth, "Gone" matches no paper, and one of the edition's
    // three leaves that maker mixed.
    const Case cases[] = {
        {"first use: the edition's papers", std::nullopt, {"1", "0", "0", "0"}},
        {"a stored empty list", QStringList{}, {"0", "0", "0", "0"}},
        {"some and all", QStringList{"Circle Two", "Beta Round", "Odd Sheet"}, {"0", "1", "-1", "1"}},
        {"a vanished favourite counts for nothing", QStringList{"Gone", "Quinvale/ZARVO CD Labels"}, {"-1", "0", "0", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(makersPapers(), c.favourites);
        EXPECT_EQ(rowTexts(0), (QStringList{kZ, "BetaCo", "AcmeCo", "Other"}));
        EXPECT_EQ(rowStates(0), c.states);
        // The edition's maker is selected and its papers shown.
        EXPECT_EQ(editor()->browser()->path(), ":" + kZ);
        // The order ignores case: "Disc" comes before "DVD" because i sorts before v, whereas a
        // plain comparison of character codes would put the capital V first. The papers are handed
        // in with DVD first, so the order shown is not simply that of the input.
        EXPECT_EQ(rowTexts(1), (QStringList{"Quinvale/ZARVO CD Labels", "Quinvale/ZARVO Disc Inserts",
                                            "Quinvale/ZARVO DVD Labels"}));
        EXPECT_EQ(editor()->OKButton()->isEnabled(), !editor()->editFavorites().isEmpty());
        EXPECT_EQ(editor()->browser()->titleOfColumn(0), "Manufacturer");
        EXPECT_EQ(editor()->browser()->titleOfColumn(1), "Label Type");
        // The third column has no title until a paper is selected.
        EXPECT_EQ(editor()->browser()->titleOfColumn(2), "");
        editor()->doCancel();
    }
}

TEST_F(EditLabelListTest, FirstUseChecksEveryEditionPaperAndAStoredEmptyListStaysEmpty)
{
    open(makersPapers(), std::nullopt);
    // With nothing stored, the working list is filled with the edition's papers in the order in
    // which column 1 shows them.
    EXPECT_EQ(editor()->editFavorites(),
              (QStringList{"Quinvale/ZARVO CD Labels", "Quinvale/ZARVO Disc Inserts", "Quinvale/ZARVO DVD Labels"}));
    EXPECT_EQ(rowStates(1), (QStringList{"1", "1", "1"}));
    EXPECT_TRUE(editor()->OKButton()->isEnabled());
    editor()->doCancel();

    open(makersPapers(), QStringList{});
    EXPECT_TRUE(editor()->editFavorites().isEmpty());
    EXPECT_EQ(rowStates(1), (QStringList{"0", "0", "0"}));
    EXPECT_FALSE(editor()->OKButton()->isEnabled());
    // Called directly because the button is disabled. It shows that doOK() itself refuses an empty
    // list and does not rely on the button's state.
    editor()->doOK();
    EXPECT_TRUE(editor()->isOpen()) << "OK without favourites must not end the sheet";
    editor()->doCancel();
    EXPECT_FALSE(editor()->isOpen());
}

TEST_F(EditLabelListTest, NoEditionRowWithoutEditionPapersAndNoOtherRowWithoutOthers)
{
    const QString dtd = prop("directtodisc", "true");
    open({panelPaper("B1", "Beta Round", "BetaCo", dtd), panelPaper("C1", "Circle One", "AcmeCo", dtd)},
         std::nullopt);
    EXPECT_EQ(rowTexts(0), (QStringList{"BetaCo", "AcmeCo"}));
    // A bare ":" means that no maker is selected, so column 1 stays empty. Without edition papers
    // there is also nothing to check on first use, which leaves OK disabled.
    EXPECT_EQ(editor()->browser()->path(), ":");
    EXPECT_TRUE(rowTexts(1).isEmpty());
    EXPECT_FALSE(editor()->OKButton()->isEnabled());
}

TEST_F(EditLabelListTest, PlainPaperMakersAndOtherShowTheirLocalizedTitles)
{
    const QString dtd = prop("directtodisc", "true");
    open({panelPaper("P1", "Plain Paper (A4) Sheet", "Plain Paper (A4)", dtd),
          panelPaper("O1", "Odd Sheet", "Other", dtd)},
         std::nullopt);
    EXPECT_EQ(rowTexts(0), (QStringList{"Plain Paper (A4)", "Other"}));
    // The row's text is a title made for display, so the maker's own name is read from the cell.
    auto* other = dynamic_cast<QBLabelCellMfr*>(matrix(0)->rowAt(1));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->manufacturer(), "Other");
    // selectRow() takes the row first and then the column, the reverse of the column and row order
    // in the step tables below.
    editor()->browser()->selectRow(1, 0);
    EXPECT_EQ(rowTexts(1), QStringList{"Odd Sheet"});
}

TEST_F(EditLabelListTest, ToggleTableKeepsMakersAndPapersInStep)
{
    open(makersPapers(), QStringList{"Beta Round"});
    editor()->browser()->setPath(":AcmeCo");
    // Sorting by name puts Three before Two, so row 2 in the steps below is Circle Two.
    ASSERT_EQ(rowTexts(1), (QStringList{"Circle One", "Circle Three", "Circle Two"}));
    // AcmeCo's row in column 0, after the edition and BetaCo.
    const int acme = 2;

    struct Step {
        const char* name;
        int column;
        int row;
        QString makerState;     // AcmeCo's box afterwards
        QStringList paperStates; // column 1 afterwards
        QStringList favourites;
    };
    // The steps build on each other, each starting from the state the one before left. Turning a
    // maker on adds only its papers that are not in the list yet, at the end: with Circle Two
    // already there, the list becomes Beta Round, Circle Two, Circle One, Circle Three. Turning
    // off a single paper keeps the order of the others.
    const Step steps[] = {
        {"maker on", 0, acme, "1", {"1", "1", "1"}, {"Beta Round", "Circle One", "Circle Three", "Circle Two"}},
        {"maker off", 0, acme, "0", {"0", "0", "0"}, {"Beta Round"}},
        {"one paper on: mixed", 1, 2, "-1", {"0", "0", "1"}, {"Beta Round", "Circle Two"}},
        {"maker from mixed: on, in catalogue order after", 0, acme, "1", {"1", "1", "1"},
         {"Beta Round", "Circle Two", "Circle One", "Circle Three"}},
        {"papers off one by one: mixed", 1, 0, "-1", {"0", "1", "1"}, {"Beta Round", "Circle Two", "Circle Three"}},
        {"still mixed", 1, 1, "-1", {"0", "0", "1"}, {"Beta Round", "Circle Two"}},
        {"the last: off", 1, 2, "0", {"0", "0", "0"}, {"Beta Round"}},
        {"and back on: mixed again", 1, 0, "-1", {"1", "0", "0"}, {"Beta Round", "Circle One"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        matrix(s.column)->toggleRow(s.row);
        EXPECT_EQ(rowStates(0).value(acme), s.makerState);
        EXPECT_EQ(rowStates(1), s.paperStates);
        // The comparison includes the order, so a paper added in the wrong place fails even when
        // the boxes look right.
        EXPECT_EQ(editor()->editFavorites(), s.favourites);
    }
}

TEST_F(EditLabelListTest, TogglingAnotherMakerLeavesTheShownPapersAndOKFollowsTheList)
{
    open(makersPapers(), QStringList{"Beta Round"});
    // The shown maker is ZARVO; Beta's box goes off.
    matrix(0)->toggleRow(1);
    // Beta Round was the only favourite, so turning its maker off empties the list and disables
    // OK, although the papers shown belong to another maker.
    EXPECT_TRUE(editor()->editFavorites().isEmpty());
    EXPECT_FALSE(editor()->OKButton()->isEnabled());
    EXPECT_EQ(rowStates(1), (QStringList{"0", "0", "0"}));
    matrix(1)->toggleRow(0);
    EXPECT_TRUE(editor()->OKButton()->isEnabled());
    // One of the edition's three papers is on now, which makes its maker mixed and OK available
    // again.
    EXPECT_EQ(rowStates(0).value(0), "-1");
}

TEST_F(EditLabelListTest, ClickInTheBoxTogglesAndAClickBesideItSelects)
{
    open(makersPapers(), QStringList{});
    QBEditLabelMatrix* papers = matrix(1);
    const QRect box = papers->checkBoxRect(1);
    // An empty rectangle would give a meaningless click position, so the test stops here in that
    // case.
    ASSERT_FALSE(box.isEmpty());
    click(papers, box.center());
    EXPECT_EQ(rowStates(1), (QStringList{"0", "1", "0"}));
    EXPECT_EQ(papers->selectedRow(), -1) << "a box click does not select its row";
    EXPECT_EQ(editor()->editFavorites(), QStringList{"Quinvale/ZARVO Disc Inserts"});

    const QRect row = papers->visualItemRect(papers->item(2));
    // Four pixels inside the right edge of the row, well away from the box. The click selects the
    // paper and fills the name field but must leave the box states as the first click made them.
    click(papers, QPoint(row.right() - 4, row.center().y()));
    EXPECT_EQ(papers->selectedRow(), 2);
    EXPECT_EQ(rowStates(1), (QStringList{"0", "1", "0"}));
    EXPECT_EQ(editor()->selectedItemTextField()->text(), "Quinvale/ZARVO DVD Labels");
}

TEST_F(EditLabelListTest, NameFieldIsSetForTheShownPaperAndClearedWithItsColumn)
{
    open(makersPapers(), std::nullopt);
    // On opening only the maker is selected. The field names a paper, so it stays empty until one
    // is chosen in column 1.
    EXPECT_TRUE(editor()->selectedItemTextField()->text().isEmpty());
    editor()->browser()->selectRow(0, 1);
    EXPECT_EQ(editor()->selectedItemTextField()->text(), "Quinvale/ZARVO CD Labels");
    ASSERT_TRUE(dynamic_cast<QBLabelCellPreview*>(editor()->browser()->lastColumnWidget()));
    // Row 2 of column 0 is AcmeCo. Choosing another maker replaces the paper list, so no paper is
    // selected any more, and the preview, its title and the name all go with it.
    editor()->browser()->selectRow(2, 0);
    EXPECT_TRUE(editor()->selectedItemTextField()->text().isEmpty());
    EXPECT_EQ(editor()->browser()->lastColumnWidget(), nullptr);
    EXPECT_EQ(editor()->browser()->titleOfColumn(2), "");
}

TEST_F(EditLabelListTest, PreviewSizeFollowsColumnTwoWithAndWithoutAHorizontalScroller)
{
    open(makersPapers(), std::nullopt);
    kit::ColumnBrowser* browser = editor()->browser();
    const QSize inside = browser->contentSizeOfColumn(2);
    // Makes sure that something is left of the image once the scroller and the margin are taken
    // off the column's width.
    ASSERT_GT(inside.width(), 50);
    const int scroller = kit::ColumnBrowser::scrollerWidth();
    for (bool withScroller : {false, true}) {
        SCOPED_TRACE(withScroller);
        browser->setHasHorizontalScroller(withScroller);
        // The condition never holds, so this simply lets events run for 30 ms and the changed
        // scroller take effect before the column is measured.
        waitUntil([] { return false; }, 30);
        const QSize now = browser->contentSizeOfColumn(2);
        browser->selectRow(1, 1);
        auto* cell = dynamic_cast<QBLabelCellPreview*>(browser->lastColumnWidget());
        ASSERT_TRUE(cell);
        // The width gives up a scroller's breadth in both passes, the height only when the
        // horizontal scroller is on. For a column of 300 by 400 and a scroller of 15 the image is
        // 281 by 396 without it and 281 by 381 with it.
        EXPECT_EQ(cell->image().size(),
                  QSize(now.width() - scroller - 4, now.height() - 4 - (withScroller ? scroller : 0)));
        EXPECT_EQ(browser->titleOfColumn(2), "Preview (ColTitle)");
    }
}

TEST_F(EditLabelListTest, CancelStoresNothingAndReopeningShowsTheStoredList)
{
    int changes = 0;
    open(makersPapers(), QStringList{"Beta Round"}, &changes);
    // Turns on all of AcmeCo's papers, but only in the sheet's working list, which doCancel() then
    // throws away.
    matrix(0)->toggleRow(2);
    editor()->doCancel();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(storedFavourites(), QVariant(QVariantList{"Beta Round"}));
    EXPECT_TRUE(editor()->editFavorites().isEmpty());

    // Opened without the open() helper, so the list that appears has to come from the stored
    // setting left by the cancelled sheet.
    editor()->doEditLabelListInWindow(window_.get(), [&] { ++changes; });
    EXPECT_EQ(editor()->editFavorites(), QStringList{"Beta Round"});
    EXPECT_EQ(rowStates(0), (QStringList{"0", "1", "0", "0"}));
    // Escape is Cancel too.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Delivered straight to the panel and handled before the call returns, so the test needs
    // neither keyboard focus nor a wait.
    QApplication::sendEvent(editor()->panel(), &escape);
    EXPECT_FALSE(editor()->isOpen());
    EXPECT_EQ(changes, 0);
}

TEST_F(EditLabelListTest, OKStoresAPlainArrayOnDiskAndTellsOnce)
{
    int changes = 0;
    open(makersPapers(), std::nullopt, &changes);
    // First use has all three edition papers on. Row 1 is Disc Inserts, so the CD and DVD labels
    // remain to be stored.
    matrix(1)->toggleRow(1);
    editor()->OKButton()->click();
    EXPECT_FALSE(editor()->isOpen());
    EXPECT_EQ(changes, 1);
    const QVariantList expected{"Quinvale/ZARVO CD Labels", "Quinvale/ZARVO DVD Labels"};
    EXPECT_EQ(storedFavourites(), QVariant(expected));
    // Written through to the settings file.
    kit::Defaults fresh(kit::Defaults::standard()->domain());
    // Read through a second Defaults object on the same domain, so a value that only lives in the
    // memory of the standard one would not pass.
    EXPECT_EQ(fresh.objectForKey(QLatin1String(WFPaperLabelsFavoritesPrefKey)), QVariant(expected));
    // A window that goes away under the sheet stores nothing.
    editor()->doEditLabelListInWindow(window_.get(), [&] { ++changes; });
    matrix(1)->toggleRow(0);
    // Destroys the parent window while the sheet has an unsaved change. The sheet must end as if
    // cancelled: no callback, so the count stays at 1, and no change to the stored list.
    window_.reset();
    EXPECT_FALSE(editor()->isOpen());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(storedFavourites(), QVariant(expected));
}

TEST_F(EditLabelListTest, TypeSelectTable)
{
    open(makersPapers(), std::nullopt);
    // The time is handed over with each key, so pauses are tested without waiting for them.
    struct Key {
        int column;
        QString text;
        double at; // seconds
        Qt::KeyboardModifiers modifiers;
        int selected; // row of that column afterwards
        QString typed;
    };
    // Column 1 (ZARVO): "CD Labels", "Disc Inserts", "DVD Labels" after the
    // 15-character prefix.
    const Key keys[] = {
        {1, "d", 10.0, Qt::NoModifier, 1, "d"},
        {1, "V", 11.5, Qt::NoModifier, 2, "dV"},
        {1, "c", 13.5, Qt::NoModifier, 0, "c"},       // a pause of 2 s starts again
        {1, "x", 13.6, Qt::ShiftModifier, 0, "c"},    // modifiers: not typed
        {1, "x", 13.7, Qt::NoModifier, 0, "cx"},      // no match selects nothing new
        {1, ".", 13.8, Qt::NoModifier, 0, ""},        // punctuation clears
        {1, "d", 13.9, Qt::NoModifier, 1, "d"},
        {0, "a", 20.0, Qt::NoModifier, 2, "a"},       // column 0: no prefix
        {0, "o", 23.0, Qt::NoModifier, 3, "o"},
    };
    // The typed text grows across rows. "d" finds Disc Inserts, and "V" 1.5 s later makes "dV",
    // which finds DVD Labels whatever the case. "c" comes 2 s after that and starts a new text.
    // "cx" matches nothing, so row 0 stays selected while the text is kept.
    for (const Key& k : keys) {
        SCOPED_TRACE(k.text.toStdString() + " at " + std::to_string(k.at));
        sendKey(matrix(k.column), k.text, k.at, k.modifiers);
        EXPECT_EQ(matrix(k.column)->selectedRow(), k.selected);
        EXPECT_EQ(matrix(k.column)->typeSelection(), k.typed);
    }
    // The last key selected Other in column 0, and typing there changes the papers shown just as a
    // click would.
    EXPECT_EQ(rowTexts(1), QStringList{"Odd Sheet"});
}

TEST_F(EditLabelListTest, TypeSelectSkipsThePlainPaperPrefixOnlyWhereANameHasIt)
{
    const QString dtd = prop("directtodisc", "true");
    open({panelPaper("P1", "Plain Paper CD Folding Cover (US)", "Plain Paper (US)", dtd),
          panelPaper("P2", "Plain Paper Door Hanger (US)", "Plain Paper (US)", dtd),
          panelPaper("P3", "Disc Sleeve (US)", "Plain Paper (US)", dtd)},
         std::nullopt);
    editor()->browser()->selectRow(0, 0);
    ASSERT_EQ(rowTexts(1), (QStringList{"Disc Sleeve (US)", "Plain Paper CD Folding Cover (US)",
                                        "Plain Paper Door Hanger (US)"}));
    // The times are 4 s apart, so each entry starts a new text. "C" is compared with "CD Folding
    // Cover" and finds row 1, "Do" finds Door Hanger, and "Di" finds Disc Sleeve, which has no
    // prefix to skip. "P" finds nothing, because the prefix itself is not compared, and row 0
    // stays selected.
    struct Key {
        QString text;
        double at;
        int selected;
    };
    // "Plain Paper" and one character come before the compared part; a name
    // without them is compared from its start.
    for (const Key& k : {Key{"C", 1.0, 1}, Key{"Do", 5.0, 2}, Key{"Di", 9.0, 0}, Key{"P", 13.0, 0}}) {
        SCOPED_TRACE(k.text.toStdString());
        sendKey(matrix(1), k.text, k.at, Qt::NoModifier);
        EXPECT_EQ(matrix(1)->selectedRow(), k.selected);
    }
}

TEST_F(EditLabelListTest, SpaceTogglesOnlyACheckRowAndNotWithModifiers)
{
    open(makersPapers(), QStringList{});
    // Space acts on the selected row, so one has to be selected first.
    editor()->browser()->selectRow(1, 1);
    sendKey(matrix(1), " ", 1.0, Qt::NoModifier, Qt::Key_Space);
    EXPECT_EQ(rowStates(1), (QStringList{"0", "1", "0"}));
    sendKey(matrix(1), " ", 2.0, Qt::ControlModifier, Qt::Key_Space);
    EXPECT_EQ(rowStates(1), (QStringList{"0", "1", "0"}));
    sendKey(matrix(1), " ", 3.0, Qt::NoModifier, Qt::Key_Space);
    EXPECT_EQ(rowStates(1), (QStringList{"0", "0", "0"}));

    // A list outside the editor, with a row that has no box: Space must neither call onToggle nor
    // change the row's state.
    kit::CheckListView plain;
    plain.addRow(new kit::CheckRow("no box"));
    plain.selectRow(0);
    int toggles = 0;
    plain.onToggle = [&](int, int) { ++toggles; };
    sendKey(&plain, " ", 1.0, Qt::NoModifier, Qt::Key_Space);
    EXPECT_EQ(toggles, 0);
    EXPECT_EQ(plain.rowAt(0)->checkState(), kit::CheckRow::kOff);
}

TEST_F(EditLabelListTest, PaperMenuEditItemOpensTheSheetAndOKRebuildsTheMenu)
{
    QBEditLabelList::install({});
    catalogue(makersPapers(), QStringList{"Beta Round"}, "Beta Round");
    makePanel();
    ASSERT_TRUE(panel_->editMenuItem()->isEnabled());
    EXPECT_EQ(topTitles(), (QStringList{"Beta Round", "-", panel_->editMenuItem()->title()}));
    panel_->editLabelList();
    QBEditLabelList* editor = QBEditLabelList::editLabelListMgr();
    ASSERT_TRUE(editor->isOpen());
    editor->browser()->setPath(":AcmeCo");
    editor->matrixInColumn(1)->toggleRow(0); // Circle One
    editor->doOK();
    EXPECT_FALSE(editor->isOpen());
    // The menu is waited for, since it need not be rebuilt by the time doOK() returns.
    ASSERT_TRUE(waitUntil([&] { return topTitles().contains("AcmeCo"); })) << topTitles().join('|').toStdString();
    EXPECT_EQ(subTitles(top("AcmeCo")), QStringList{"Circle One"});
    // The three entries from before and the new AcmeCo submenu.
    EXPECT_EQ(topTitles().size(), 4);
}

namespace {

// The sheet over the application's own catalogue, as a fresh install opens
// it: no update yet, no shared catalogue.
class ShippedEditLabelListTest : public EditLabelListTest {
protected:
    void openShipped()
    {
        // Takes away the bundle made by the fixture. The controller is reset after it, so that the
        // catalogue is loaded again without that bundle's papers.
        kit::Bundle::setMainBundle(nullptr);
        WFPrintController::resetForTesting();
        // Without these two settings the sheet sees a first use: no stored favourites and no
        // update made so far.
        kit::Defaults::standard()->removeObjectForKey(QLatin1String(WFPaperLabelsFavoritesPrefKey));
        kit::Defaults::standard()->removeObjectForKey(QLatin1String(WFPaperLabelsUpdatedPrefKey));
        window_ = std::make_unique<QWidget>();
        window_->resize(1000, 700);
        window_->show();
        editor()->doEditLabelListInWindow(window_.get(), nullptr);
        ASSERT_TRUE(editor()->isOpen());
        // Widths and visibility are measured next, so the panel has to be on screen first. A
        // failed ASSERT here leaves only this helper, not the calling test.
        ASSERT_TRUE(waitUntil([] { return editor()->panel()->isVisible(); }));
    }
    // Every row of the column shows its whole text beside its box.
    static void expectWhole(int column)
    {
        QBEditLabelMatrix* list = matrix(column);
        // A list without rows would pass the width check without showing anything.
        ASSERT_GT(list->count(), 0) << column;
        // The width of the widest row must fit the visible part of the list; an exact fit is
        // enough.
        EXPECT_LE(list->sizeHintForColumn(0), list->viewport()->width())
            << "column " << column << " " << list->sizeHintForColumn(0) << " > " << list->viewport()->width();
    }
};

TEST_F(ShippedEditLabelListTest, OpensShowingItsThreeColumnsWhole)
{
    openShipped();
    expectWhole(0);
    // Column 1 is filled anew for each maker, so the longest paper name of each is measured. The
    // loop ends on the last maker, and the paper chosen below is the first one of that maker.
    for (int row = 0; row < matrix(0)->count(); ++row) {
        editor()->browser()->selectRow(row, 0);
        expectWhole(1);
    }
    // A paper chosen, its page shows whole beside the two lists.
    editor()->browser()->selectRow(0, 1);
    QWidget* preview = editor()->browser()->lastColumnWidget();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_GE(preview->width(), 150);
    EXPECT_GE(preview->height(), 150);
}

// A fresh install has never updated: the line gives the date of the
// catalogue it shipped with (its newest paper), not a request to update.
TEST_F(ShippedEditLabelListTest, AFreshInstallShowsTheShippedCataloguesDate)
{
    openShipped();
    const QString text = editor()->updatedTextField()->text();
    EXPECT_FALSE(text.contains(QBLocalizedString(QStringLiteral("(please update now)")))) << text.toStdString();
    // A lower bound and not the expected date, so a catalogue with newer papers still passes.
    const QDateTime shipped(QDate(2026, 12, 17), QTime(0, 0), Qt::UTC);
    const std::optional<QDateTime> newest = WFPrintController::printController()->shippedCatalogueDate();
    ASSERT_TRUE(newest);
    EXPECT_GE(*newest, shipped);
    // Formatted in the local zone and locale as the line itself is, so the test does not depend on
    // the machine's settings.
    EXPECT_TRUE(text.contains(QLocale().toString(newest->toLocalTime(), QLocale::ShortFormat))) << text.toStdString();
    // The request still says nothing of a last update.
    EXPECT_FALSE(editor()->lastUpdated());
}

} // namespace
