// The window toolbar and opening addresses.
#include "kit/ui/Toolbar.h"
#include "kit/ui/Window.h"
#include "kit/ui/Workspace.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QVBoxLayout>

namespace {

// Checks how toolbar items run and take the selected mark, where an attached toolbar sits in a
// window's layout, and which addresses Workspace::openURL hands to its handler. The toolbar tests
// click by identifier and compare the recorded runs with the mark. The workspace test swaps in a
// handler shared through static calls, so it has to put an empty one back.
TEST(ToolbarTest, ItemsRunTheirActionAndCarryTheSelectedMark)
{
    kit::Toolbar toolbar("TestToolbar");
    QStringList ran;
    auto record = [&](kit::ToolbarItem& item) { ran << QString("%1:%2").arg(item.itemIdentifier()).arg(item.tag()); };
    toolbar.addItem("A", "Alpha", QImage(), 0, record);
    toolbar.addItem("B", "Beta", QImage(), 1, record);
    toolbar.addItem("C", "Gamma", QImage(), 2, record, false);
    EXPECT_EQ(toolbar.identifier(), "TestToolbar");
    EXPECT_EQ(toolbar.items().size(), 3u);
    EXPECT_EQ(toolbar.itemWithIdentifier("B")->label(), "Beta");
    EXPECT_EQ(toolbar.itemWithIdentifier("Z"), nullptr);
    EXPECT_EQ(toolbar.selectedItemIdentifier(), "");

    toolbar.performClick("B");
    EXPECT_EQ(ran, (QStringList{"B:1"}));
    EXPECT_EQ(toolbar.selectedItemIdentifier(), "B");
    // An item that is not selectable runs but leaves the mark.
    toolbar.performClick("C");
    EXPECT_EQ(toolbar.selectedItemIdentifier(), "B");
    // A disabled item does nothing.
    toolbar.itemWithIdentifier("A")->setEnabled(false);
    toolbar.performClick("A");
    // Triggering the QAction directly takes a second route to the item, which the disabled state
    // must block as well.
    toolbar.itemWithIdentifier("A")->action()->trigger();
    EXPECT_EQ(ran, (QStringList{"B:1", "C:2"}));
    EXPECT_EQ(toolbar.selectedItemIdentifier(), "B");

    // Setting the mark from code works even though A is still disabled; an identifier that matches
    // no item clears it.
    toolbar.setSelectedItemIdentifier("A");
    EXPECT_EQ(toolbar.selectedItemIdentifier(), "A");
    toolbar.setSelectedItemIdentifier("nothing");
    EXPECT_EQ(toolbar.selectedItemIdentifier(), "");
}

TEST(ToolbarTest, SitsAboveTheWindowsContent)
{
    kit::Window window;
    auto* content = new QWidget;
    window.setContentWidget(content);
    auto* toolbar = new kit::Toolbar("T");
    toolbar->addItem("A", "Alpha", QImage(), 0, {});
    // The content is already in the layout, so attaching must insert at index 0 and push it to
    // index 1.
    toolbar->attachToWindow(&window);
    auto* layout = qobject_cast<QVBoxLayout*>(window.widget()->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->indexOf(toolbar), 0);
    EXPECT_EQ(layout->indexOf(content), 1);
    // Replacing the content keeps the toolbar on top.
    auto* other = new QWidget;
    window.setContentWidget(other);
    EXPECT_EQ(layout->indexOf(toolbar), 0);
    EXPECT_EQ(layout->indexOf(other), 1);
}

TEST(WorkspaceTest, OpensOnlyWebMailAndFileAddresses)
{
    QList<QUrl> opened;
    kit::Workspace::setOpenURLHandlerForTesting([&](const QUrl& url) {
        opened << url;
        return true;
    });
    const struct {
        const char* url;
        bool opens;
    } cases[] = {
        {"http://example.invalid/page", true},
        {"HTTPS://example.invalid/", true},
        {"mailto:someone@example.invalid", true},
        {"file:///tmp/x.pdf", true},
        {"http:///nohost", false},
        {"javascript:alert(1)", false},
        {"ftp://example.invalid/", false},
        {"smb://server/share", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        opened.clear();
        EXPECT_EQ(kit::Workspace::openURL(QUrl(c.url)), c.opens);
        // The handler returns true whenever it is called, so a refusal has to come from openURL
        // itself, before the handler sees the address.
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0);
    }
    // The handler holds a reference to the local list, so it must not outlive this test.
    kit::Workspace::setOpenURLHandlerForTesting({});
}

} // namespace
