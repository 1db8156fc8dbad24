/*
 * Checks a progress sheet from the outside: how its range and value reach the Qt progress bar, and
 * that cancelling only notifies the owner, who then has to call endSheet to take the sheet down.
 */
#include "kit/ui/ProgressSheet.h"
#include "kit/ui/Window.h"

#include <QProgressBar>
#include <QPushButton>

using namespace kit;

TEST(ProgressSheet, IndeterminateUntilItHasAMaximum)
{
    ProgressSheet sheet;
    EXPECT_TRUE(sheet.isIndeterminate());
    EXPECT_EQ(sheet.progressBar()->maximum(), 0);

    sheet.setMaxValue(2000);
    sheet.setDoubleValue(500);
    EXPECT_FALSE(sheet.isIndeterminate());
    EXPECT_DOUBLE_EQ(sheet.doubleValue(), 500);
    // The bar may count in other units than the sheet, so only the ratio is compared: 500 of 2000
    // is a quarter.
    EXPECT_EQ(sheet.progressBar()->value() * 4, sheet.progressBar()->maximum());

    // Values are kept within the bar.
    sheet.setDoubleValue(5000);
    EXPECT_DOUBLE_EQ(sheet.doubleValue(), 2000);
    sheet.setDoubleValue(-1);
    EXPECT_DOUBLE_EQ(sheet.doubleValue(), 0);
}

TEST(ProgressSheet, CancelAndEscapeCallTheHandlerAndLeaveTheSheetUp)
{
    Window window(Rect(0, 0, 300, 200));
    window.makeKeyAndOrderFront();
    ProgressSheet sheet;
    int cancels = 0;
    sheet.setCancelHandler([&] { ++cancels; });
    std::optional<int> ended;
    ASSERT_TRUE(sheet.beginSheet(&window, [&](int code) { ended = code; }));
    EXPECT_TRUE(sheet.isSheetVisible());

    sheet.cancelButton()->click();
    sheet.reject(); // Escape
    // One call came from the button and one from reject(); neither ends the sheet, so the end
    // callback has not run.
    EXPECT_EQ(cancels, 2);
    EXPECT_FALSE(ended.has_value());
    EXPECT_TRUE(sheet.isSheetVisible());

    sheet.endSheet(0);
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(sheet.isSheetVisible());
    EXPECT_FALSE(sheet.isVisible());
    // Ending again does nothing.
    sheet.endSheet(1);
    EXPECT_EQ(ended, 0);
}
