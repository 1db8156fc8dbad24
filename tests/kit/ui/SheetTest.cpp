/*
 * Checks how sheets attach to a window, queue, resize and end, and how alerts turn buttons and
 * keys into return codes. A test begins a sheet with a handler that records its code, ends it by a
 * click, a key, accept, reject or endSheet, and then compares what was recorded. Events are sent
 * directly, so the handler has run by the time the sending call returns. Modal alerts block
 * instead, and their click is queued on a timer beforehand.
 */
#include "kit/ui/Alert.h"
#include "kit/ui/Sheet.h"
#include "kit/ui/Window.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

using namespace kit;

namespace {

// Presses and releases the left button at the widget's centre, since a Qt button counts as clicked
// only on a release inside it. The release carries NoButton as its held buttons, because by then
// none is down.
void click(QWidget* w)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

// Looks the button up by its visible text, and gives null when no title matches.
QPushButton* buttonTitled(Alert* alert, const QString& title)
{
    for (QPushButton* b : alert->buttons())
        if (b->text() == title)
            return b;
    return nullptr;
}

struct ShownWindow {
    QWidget widget;
    ShownWindow()
    {
        widget.resize(500, 400);
        widget.show();
    }
};

} // namespace

TEST(AlertSheet, ClickedButtonsGiveTheirCodes)
{
    struct Case { const char* button; int code; };
    const std::vector<Case> cases = {{"Quit", NSAlertDefaultReturn}, {"Continue", NSAlertAlternateReturn},
                                     {"Help", NSAlertOtherReturn}};
    for (const Case& c : cases) {
        ShownWindow window;
        std::optional<int> got;
        ASSERT_TRUE(beginCriticalAlertSheet(QStringLiteral("Please copy"), QStringLiteral("Quit"),
                                            QStringLiteral("Continue"), QStringLiteral("Help"), nullptr,
                                            [](int) {}, QString()) == false);   // no window: refused
        ASSERT_TRUE(beginAlertSheet(QStringLiteral("Please copy"), QStringLiteral("Quit"), QStringLiteral("Continue"),
                                    QStringLiteral("Help"), &window.widget, [&got](int code) { got = code; },
                                    QStringLiteral("message"), CriticalAlertStyle));
        // beginAlertSheet only tells whether the sheet began, so the alert itself is reached
        // through the window it is attached to.
        auto* alert = qobject_cast<Alert*>(Sheet::attachedSheet(&window.widget));
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->messageText(), QStringLiteral("Please copy"));
        EXPECT_EQ(alert->informativeText(), QStringLiteral("message"));
        click(buttonTitled(alert, QString::fromLatin1(c.button)));
        ASSERT_TRUE(got.has_value()) << c.button;
        EXPECT_EQ(*got, c.code) << c.button;
        EXPECT_EQ(Sheet::attachedSheet(&window.widget), nullptr);
        // Nobody here owns this alert, so it has to delete itself once it has ended. That happens
        // in a later pass of the event loop; the QPointer is set while the alert still exists and
        // turns null when it is destroyed.
        QPointer<Alert> gone(alert);
        EXPECT_TRUE(qmtest::waitUntil([&] { return gone.isNull(); }, 2000));
    }
}

TEST(AlertSheet, DefaultTitleAndMissingButtons)
{
    // With all three titles null, the default button still appears, titled OK, and the other two
    // are left out.
    std::unique_ptr<Alert> alert(Alert::alertWithMessageText(QStringLiteral("Done"), QString(), QString(), QString(),
                                                             QString()));
    ASSERT_EQ(alert->buttons().size(), 1u);
    EXPECT_EQ(alert->buttons()[0]->text(), QStringLiteral("OK"));
    EXPECT_EQ(alert->returnCodeOfButton(alert->buttons()[0]), NSAlertDefaultReturn);
    EXPECT_TRUE(alert->buttons()[0]->isDefault());
}

TEST(AlertSheet, EndSheetAndEscape)
{
    ShownWindow window;
    std::vector<int> codes;
    Alert alert;
    alert.setMessageText(QStringLiteral("Not set"));
    QPushButton* first = alert.addButtonWithTitle(QStringLiteral("System Preferences"));
    EXPECT_EQ(first, alert.buttonWithReturnCode(NSAlertFirstButtonReturn));
    alert.addButtonWithTitle(QStringLiteral("Join Now"));
    alert.addButtonWithTitle(QStringLiteral("Cancel"));
    ASSERT_TRUE(alert.beginSheetModalForWindow(&window.widget, [&codes](int c) { codes.push_back(c); }));
    // An alert that is already showing refuses to begin again, and the refused handler is never
    // called: Escape below adds one code and not two.
    EXPECT_FALSE(alert.beginSheetModalForWindow(&window.widget, [&codes](int c) { codes.push_back(c); }));

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&alert, &escape);
    // Escape answers with the button titled Cancel wherever it stands, here the third one added.
    ASSERT_EQ(codes, std::vector<int>({NSAlertThirdButtonReturn}));

    ASSERT_TRUE(alert.beginSheetModalForWindow(&window.widget, [&codes](int c) { codes.push_back(c); }));
    // The code given to endSheet reaches the handler as it is; 1001 is the value of the second
    // button's code. The same alert could be begun again because its first run had ended.
    Sheet::endSheet(&alert, 1001);
    EXPECT_EQ(codes.back(), NSAlertSecondButtonReturn);
    EXPECT_FALSE(alert.isVisible());
    EXPECT_FALSE(Sheet::isSheet(&alert));

    // Without a Cancel button Escape does nothing.
    Alert plain;
    plain.addButtonWithTitle(QStringLiteral("OK"));
    int calls = 0;
    ASSERT_TRUE(plain.beginSheetModalForWindow(&window.widget, [&calls](int) { ++calls; }));
    QKeyEvent escape2(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&plain, &escape2);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(plain.isVisible());
    // Return presses the only button. The count of one also shows that the Escape before it left
    // the sheet running.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&plain, &enter);
    EXPECT_EQ(calls, 1);
}

TEST(Sheet, CustomPanelsEndWithTheirCodes)
{
    ShownWindow window;
    QDialog panel;
    std::vector<int> codes;
    ASSERT_TRUE(Sheet::beginSheet(&panel, &window.widget, [&codes](int c) { codes.push_back(c); }));
    EXPECT_EQ(panel.windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel.parentWidget(), nullptr);   // the owner keeps it
    panel.accept();
    ASSERT_TRUE(Sheet::beginSheet(&panel, &window.widget, [&codes](int c) { codes.push_back(c); }));
    panel.reject();
    ASSERT_TRUE(Sheet::beginSheet(&panel, &window.widget, [&codes](int c) { codes.push_back(c); }));
    // accept and reject give the OK and Cancel codes, while endSheet passes on any number, even a
    // negative one. The panel is begun three times, and after the last end it is non-modal again.
    Sheet::endSheet(&panel, -1);   // "Later"
    EXPECT_EQ(codes, std::vector<int>({NSOKButton, NSCancelButton, -1}));
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.windowModality(), Qt::NonModal);
}

// A shown sheet whose contents make it wider or narrower stays centred at
// the top of its window, opened again too; once ended it is left alone.
TEST(Sheet, AResizedSheetStaysOverItsWindow)
{
    ShownWindow window;
    window.widget.move(200, 150);
    QDialog panel;
    panel.resize(200, 100);
    // Worked out anew at each call, as the panel's width changes. With the window at x 200 and 500
    // wide, QRect puts the centre at 449, so a 320 wide panel belongs at 289 and a 180 wide one at
    // 359. The tolerance of one pixel below allows for rounding in these halves.
    const auto centredX = [&] { return window.widget.geometry().center().x() - panel.width() / 2; };
    for (int opening = 0; opening < 2; ++opening) {
        ASSERT_TRUE(Sheet::beginSheet(&panel, &window.widget, nullptr));
        ASSERT_TRUE(qmtest::waitUntil([&] { return panel.isVisible(); }));
        for (int width : {320, 180}) {
            panel.resize(width, 120);
            EXPECT_NEAR(panel.x(), centredX(), 1) << width;
            EXPECT_EQ(panel.y(), window.widget.geometry().y()) << width;
        }
        Sheet::endSheet(&panel, 0);
    }
    // The sheet has ended, so this resize must not pull the panel back over the window.
    panel.move(10, 10);
    panel.resize(260, 100);
    EXPECT_EQ(panel.pos(), QPoint(10, 10));
}

TEST(Sheet, ASecondSheetWaitsForTheFirst)
{
    ShownWindow window;
    QDialog first, second;
    std::vector<std::string> order;
    ASSERT_TRUE(Sheet::beginSheet(&first, &window.widget, [&](int c) { order.push_back("first " + std::to_string(c)); }));
    // Beginning succeeds although the window is taken: the second panel counts as a sheet at once
    // but stays hidden in the queue. The queue count leaves out the attached sheet, hence 1.
    ASSERT_TRUE(Sheet::beginSheet(&second, &window.widget, [&](int c) { order.push_back("second " + std::to_string(c)); }));
    EXPECT_EQ(Sheet::attachedSheet(&window.widget), &first);
    EXPECT_EQ(Sheet::queuedSheetCount(&window.widget), 1);
    EXPECT_FALSE(second.isVisible());
    EXPECT_TRUE(Sheet::isSheet(&second));
    // Ending the first sheet attaches and shows the second before endSheet returns, with no event
    // loop in between.
    Sheet::endSheet(&first, 1);
    EXPECT_EQ(Sheet::attachedSheet(&window.widget), &second);
    EXPECT_TRUE(second.isVisible());
    Sheet::endSheet(&second, 0);
    EXPECT_EQ(order, std::vector<std::string>({"first 1", "second 0"}));
    EXPECT_EQ(Sheet::attachedSheet(&window.widget), nullptr);
}

TEST(Sheet, WindowGoingAwayEndsItsSheetAsCancelled)
{
    auto* window = new QWidget;
    window->show();
    QDialog panel;
    std::optional<int> got;
    ASSERT_TRUE(Sheet::beginSheet(&panel, window, [&got](int c) { got = c; }));
    // Deleting the window runs the handler with the cancel code before delete returns. The panel
    // is on the stack and must survive its window.
    delete window;
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, NSCancelButton);
    EXPECT_FALSE(Sheet::isSheet(&panel));
}

TEST(Sheet, KitWindowsKnowTheirSheet)
{
    Window window(Rect(0, 0, 400, 300));
    window.orderFront();
    QDialog panel;
    // Starts at a value that no call here passes, so the final 1 can only come from the handler.
    int code = 99;
    ASSERT_TRUE(Sheet::beginSheet(&panel, &window, [&code](int c) { code = c; }));
    ASSERT_NE(window.attachedSheet(), nullptr);
    EXPECT_EQ(window.attachedSheet()->widget(), &panel);
    Sheet::endSheet(&panel, 1);
    EXPECT_EQ(window.attachedSheet(), nullptr);
    EXPECT_EQ(code, 1);
}

TEST(AlertPanel, RunModalAnswersTheClickedButton)
{
    // runAlertPanel returns only after an answer, so the click is queued first and runs inside its
    // modal loop. The button is found by its return code, not by its title.
    QTimer::singleShot(0, [] {
        auto* alert = qobject_cast<Alert*>(QApplication::activeModalWidget());
        if (alert)
            click(alert->buttonWithReturnCode(NSAlertOtherReturn));
    });
    EXPECT_EQ(runAlertPanel(QStringLiteral("Title"), QStringLiteral("Message"), QStringLiteral("OK"),
                            QStringLiteral("Cancel"), QStringLiteral("Other")),
              NSAlertOtherReturn);
}

TEST(AlertSheet, LongNamesAreShortenedInTheMiddleOnScreenOnly)
{
    struct Case {
        QString text;
        QString shown;
    };
    // 68 characters: A, 60 times b, and the 7 of "Z.qmkdz". Shortened to 40, it keeps the first 19
    // (A and 18 b), one ellipsis, and the last 20 (13 b and the 7), so the extension stays
    // readable. The limit holds for each word, and a word of exactly 40 is left whole.
    const QString longName = QStringLiteral("A") + QString(60, QLatin1Char('b')) + QStringLiteral("Z.qmkdz");
    const Case cases[] = {
        {QStringLiteral("The design “Beach” could not be saved."), QStringLiteral("The design “Beach” could not be saved.")},
        {QStringLiteral("Open ") + longName + QStringLiteral(" now"),
         QStringLiteral("Open A") + QString(18, QLatin1Char('b')) + QChar(0x2026) + QString(13, QLatin1Char('b'))
             + QStringLiteral("Z.qmkdz now")},
        {QString(40, QLatin1Char('x')), QString(40, QLatin1Char('x'))},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        const QString shown = kit::Alert::shortenedForDisplay(c.text);
        EXPECT_EQ(shown.toStdString(), c.shown.toStdString());
        for (const QString& word : shown.split(QLatin1Char(' ')))
            EXPECT_LE(word.size(), 40);
    }
    // The alert keeps the whole text, and its width stays within a screen.
    std::unique_ptr<kit::Alert> alert(kit::Alert::alertWithMessageText(
        QStringLiteral("Title"), {}, {}, {}, QStringLiteral("The design “") + QString(400, QLatin1Char('n')) + QStringLiteral("” could not be saved.")));
    // The sentence around the 400 letters has 33 characters, 12 before the name and 21 after it,
    // so nothing was cut from the stored text.
    EXPECT_EQ(alert->informativeText().size(), 400 + 33);
    // Sizes the alert to its contents first, so that the width checked is the one the long word
    // asks for.
    alert->adjustSize();
    EXPECT_LT(alert->width(), 800);
}
