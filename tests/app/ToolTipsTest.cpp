// Every tool tip a person sees in the main window, in each function and in
// its sheets, comes from the string table: none shows a raw key.
#include "MainWindowFixture.h"

#include "browsers/QBElementThumbController.h"
#include "browsers/QBElementsFocusView.h"
#include "browsers/QBFactoryFunctionView.h"
#include "common/QBLocalizedString.h"
#include "kit/ui/Sheet.h"
#include "printing/QBEditLabelList.h"
#include "printing/WFPaperPanelHooks.h"
#include "support/ToolTipScan.h"

namespace {

class ToolTipsTest : public apptest::MainWindowFixture {
protected:
    void SetUp() override
    {
        withEditPanel = true;
        QBElementsFocusView::installElementViews();
        QBFactoryFunctionView::registerPanel();
        QBEditLabelList::install({});
        apptest::MainWindowFixture::SetUp();
        editDesign();
    }
    void TearDown() override
    {
        if (QBEditLabelList::editLabelListMgr()->isOpen())
            QBEditLabelList::editLabelListMgr()->doCancel();
        QBEditLabelList::resetForTesting();
        WFPaperPanelHooks::setEditLabelList(nullptr);
        apptest::MainWindowFixture::TearDown();
        QBElementThumbController::shutdownElementThumbController();
    }

    // A tool tip that is a key: shaped as one, or one that the table
    // translates into something else.
    static bool isRawKey(const QString& tip)
    {
        return qmtest::looksLikeRawKey(tip) || (!tip.contains(QLatin1Char(' ')) && QBLocalizedString(tip) != tip);
    }
    static QStringList rawKeys(const QSet<QString>& tips)
    {
        QStringList raw;
        for (const QString& tip : tips)
            if (isRawKey(tip))
                raw << tip;
        return raw;
    }
};

TEST(ToolTipRules, RawKeysAndPhrases)
{
    EXPECT_TRUE(qmtest::looksLikeRawKey("ToolTipDragElementToLabel"));
    EXPECT_TRUE(qmtest::looksLikeRawKey("LS_E_0x1012"));
    EXPECT_TRUE(qmtest::looksLikeRawKey("MenuSetMask"));
    EXPECT_FALSE(qmtest::looksLikeRawKey("Select"));
    EXPECT_FALSE(qmtest::looksLikeRawKey("MediaLine"));
    EXPECT_FALSE(qmtest::looksLikeRawKey("Drag onto a label of the paper"));
}

TEST_F(ToolTipsTest, NoFunctionShowsARawKey)
{
    QWidget* main = window()->widget();
    struct Shown {
        int function;
        int viewType;
    };
    // Factory, Edit as the canvas and as every label, Paper with the design's
    // labels beside the sheet.
    const Shown shown[] = {{kQBFactoryFunction, 0}, {kQBEditFunction, 0}, {kQBEditFunction, 1}, {kQBPaperFunction, 0}};
    int tips = 0;
    for (const Shown& s : shown) {
        holder()->setCurrentFunction(s.function);
        holder()->switchToViewType(s.viewType);
        holder()->setDocument(design);
        qmtest::waitUntil([] { return false; }, 100);
        const QSet<QString> all = qmtest::shownToolTips(main);
        tips += int(all.size());
        const QStringList raw = rawKeys(all);
        EXPECT_TRUE(raw.isEmpty()) << "function " << s.function << " view " << s.viewType << ": "
                                   << raw.join(", ").toStdString();
    }
    // The scan sees tool tips at all (the function buttons' at least).
    EXPECT_GE(tips, 4);
}

TEST_F(ToolTipsTest, TheLabelTypeSheetShowsNoRawKey)
{
    holder()->setCurrentFunction(kQBPaperFunction);
    QBEditLabelList* editor = QBEditLabelList::editLabelListMgr();
    editor->doEditLabelListInWindow(window()->widget(), nullptr);
    ASSERT_TRUE(editor->isOpen());
    QWidget* sheet = kit::Sheet::attachedSheet(window()->widget());
    ASSERT_NE(sheet, nullptr);
    const QSet<QString> tips = qmtest::shownToolTips(sheet);
    EXPECT_FALSE(tips.isEmpty()); // its rows show their names
    EXPECT_EQ(rawKeys(tips), QStringList());
}

} // namespace
