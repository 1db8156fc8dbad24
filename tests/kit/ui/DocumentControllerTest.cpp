// The shared document controller: which controller is shared, registration,
// untitled documents with and without windows, and the document of a window.
#include "kit/foundation/Document.h"
#include "kit/ui/Application.h"
#include "kit/ui/DocumentController.h"
#include "kit/ui/Window.h"
#include "kit/ui/WindowController.h"

#include <gtest/gtest.h>
#include <memory>

using namespace kit;

namespace {

// Counts the requests to show the window and does not call the base class, so a test can tell
// whether display was asked for without anything appearing on screen.
class CountingController : public WindowController {
public:
    using WindowController::WindowController;
    void showWindow() override { ++shown; }
    int shown = 0;
};

// A document that makes one controller over its own window.
class WindowedDocument : public Document {
public:
    // The document owns the window and the controller through its unique pointers. The controller
    // gets a bare pointer to the window, and the list returned by windowControllers() holds a bare
    // pointer to the controller.
    void makeWindowControllers() override
    {
        window = std::make_unique<Window>();
        controller = std::make_unique<CountingController>(window.get());
        controllers_.push_back(controller.get());
    }
    const std::vector<WindowController*>& windowControllers() const override { return controllers_; }

    // Declared before the controller so that it is destroyed after it; the controller still points
    // at this window until then.
    std::unique_ptr<Window> window;
    std::unique_ptr<CountingController> controller;

private:
    std::vector<WindowController*> controllers_;
};

// The shared controller is state of the whole process. It is reset before each test so that the
// first controller made there can become the shared one, and afterwards so that nothing is left
// for the tests that follow.
struct DocumentControllerTest : ::testing::Test {
    void SetUp() override { DocumentController::resetSharedForTesting(); }
    void TearDown() override { DocumentController::resetSharedForTesting(); }
};

class SubController : public DocumentController {};

} // namespace

TEST_F(DocumentControllerTest, FirstControllerMadeIsShared)
{
    // The order of these two declarations decides the result: the later controller must not take
    // over the shared place.
    SubController mine;
    DocumentController other;
    EXPECT_EQ(&DocumentController::sharedDocumentController(), &mine);
}

TEST_F(DocumentControllerTest, PlainControllerMadeOnFirstUseWhenNoneExists)
{
    DocumentController& shared = DocumentController::sharedDocumentController();
    EXPECT_EQ(&DocumentController::sharedDocumentController(), &shared);
    // The cast tells a plain controller from the subclass, which shows that the accessor made its
    // own.
    EXPECT_EQ(dynamic_cast<SubController*>(&shared), nullptr);
}

TEST_F(DocumentControllerTest, DestroyedSharedControllerIsForgotten)
{
    {
        // The inner block ends the life of this controller while the test goes on, so the next
        // request must make a new plain one instead of returning the old address.
        SubController mine;
        EXPECT_EQ(&DocumentController::sharedDocumentController(), &mine);
    }
    EXPECT_EQ(dynamic_cast<SubController*>(&DocumentController::sharedDocumentController()), nullptr);
}

TEST_F(DocumentControllerTest, RegistersEachDocumentOnceInOrder)
{
    DocumentController c;
    auto a = std::make_shared<Document>();
    auto b = std::make_shared<Document>();
    c.addDocument(a);
    c.addDocument(b);
    // The repeated document and the null pointer are both ignored: four calls leave two entries,
    // in the order of their first registration.
    c.addDocument(a);
    c.addDocument(nullptr);
    ASSERT_EQ(c.documents().size(), 2u);
    EXPECT_EQ(c.documents()[0], a);
    EXPECT_EQ(c.documents()[1], b);
    c.removeDocument(a.get());
    ASSERT_EQ(c.documents().size(), 1u);
    EXPECT_EQ(c.documents()[0], b);
    // The local pointer still keeps this document alive, so the null answer comes from its removal
    // and not from its destruction.
    EXPECT_EQ(c.documentFor(a.get()), nullptr);
}

TEST_F(DocumentControllerTest, UntitledDocumentWithoutFactoryIsNone)
{
    DocumentController c;
    // With no factory there is nothing to make a document, so even a request with display returns
    // null and registers nothing.
    EXPECT_EQ(c.openUntitledDocumentOfType(QStringLiteral("T"), true), nullptr);
    EXPECT_TRUE(c.documents().empty());
}

TEST_F(DocumentControllerTest, UntitledDocumentsWithAndWithoutWindows)
{
    struct Case {
        bool createUI;
        bool display;
        bool expectWindow;
        int expectShown;
    };
    // Display has an effect only when there is a user interface to show. In the third case display
    // is requested but creation of the interface is off, so no window is made and the count stays
    // 0.
    const Case cases[] = {{true, true, true, 1}, {true, false, true, 0}, {false, true, false, 0}};
    for (const Case& k : cases) {
        DocumentController c;
        QString askedType;
        // The factory writes the type it was asked for into the local variable, so the test can
        // check that the name arrives unchanged.
        c.setDocumentFactory([&askedType](const QString& type) {
            askedType = type;
            return std::make_shared<WindowedDocument>();
        });
        c.setShouldCreateUI(k.createUI);
        auto doc = std::dynamic_pointer_cast<WindowedDocument>(c.openUntitledDocumentOfType(QStringLiteral("D"), k.display));
        ASSERT_TRUE(doc);
        EXPECT_EQ(askedType, QStringLiteral("D"));
        ASSERT_EQ(c.documents().size(), 1u);
        EXPECT_EQ(doc->window != nullptr, k.expectWindow);
        // In the case without a user interface the controller was never made, and the count is
        // then taken as 0.
        EXPECT_EQ(doc->controller ? doc->controller->shown : 0, k.expectShown);
    }
}

TEST_F(DocumentControllerTest, DocumentForWindowAndCurrentDocument)
{
    DocumentController c;
    c.setDocumentFactory([](const QString&) { return std::make_shared<WindowedDocument>(); });
    // Display is off, but the window controllers must still be made, because the lookups below go
    // by the window of each document.
    auto first = std::dynamic_pointer_cast<WindowedDocument>(c.openUntitledDocumentOfType({}, false));
    auto second = std::dynamic_pointer_cast<WindowedDocument>(c.openUntitledDocumentOfType({}, false));
    EXPECT_EQ(c.documentForWindow(first->window.get()), first.get());
    EXPECT_EQ(c.documentForWindow(second->window.get()), second.get());
    Window stray;
    EXPECT_EQ(c.documentForWindow(&stray), nullptr);
    EXPECT_EQ(c.documentForWindow(nullptr), nullptr);

    // The current document is found through the application's main window: it changes with that
    // window, without any call on the controller.
    Application::shared().setMainWindow(second->window.get());
    EXPECT_EQ(c.currentDocument(), second.get());
    // Clearing the main window also keeps the shared application from holding a pointer to a
    // window that goes away with this test.
    Application::shared().setMainWindow(nullptr);
    EXPECT_EQ(c.currentDocument(), nullptr);
}

TEST_F(DocumentControllerTest, EditedDocuments)
{
    DocumentController c;
    auto a = std::make_shared<Document>();
    c.addDocument(a);
    EXPECT_FALSE(c.hasEditedDocuments());
    a->updateChangeCount(Document::ChangeDone);
    EXPECT_TRUE(c.hasEditedDocuments());
}
