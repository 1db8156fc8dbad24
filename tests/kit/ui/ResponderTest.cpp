// Actions along the responder chain, validation, and the standard key bindings.
#include "kit/ui/Application.h"
#include "kit/ui/View.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"
#include "kit/ui/WindowController.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace kit;

namespace {

// Each probe answers the actions it is given and notes who handled them.
template <class Base> class Probe : public Base {
public:
    // The name and log come first and the rest goes to Base, so one template wraps views, windows
    // and controllers alike. The log is borrowed and has to outlive the probe.
    template <class... Args>
    Probe(std::string name, std::vector<std::string>* log, Args&&... args)
        : Base(std::forward<Args>(args)...), name_(std::move(name)), log_(log) {}
    // Registers a handler that logs "name:action", so the probe "inner" answering "both:" logs
    // "inner:both:". The handler captures this, so the probe must stay alive for as long as the
    // action can be sent to it.
    void answer(const QString& action)
    {
        this->registerAction(action, [this, action](const Sender& s) {
            log_->push_back(name_ + ":" + action.toStdString());
            lastSender = s;
        });
    }
    // SetUp makes inner the first responder, where the search for a target begins.
    bool acceptsFirstResponder() override { return true; }
    bool validateMenuItem(ValidatedItem& item) override { return !refused.contains(item.action()); }
    QStringList refused;
    Sender lastSender;

private:
    std::string name_;
    std::vector<std::string>* log_;
};

// The window takes a WindowDelegate; being a Responder as well is what lets this object register
// actions and be returned as a target.
class ProbeDelegate : public Probe<Responder>, public WindowDelegate {
public:
    using Probe<Responder>::Probe;
};

// Stands in for a menu item: it carries an action and a tag to validate or send, without a real
// menu.
class Item : public ValidatedItem {
public:
    explicit Item(QString action, int tag = 0) : action_(std::move(action)), tag_(tag) {}
    QString action() const override { return action_; }
    int tag() const override { return tag_; }
    void setEnabled(bool e) override { enabled = e; }
    bool enabled = false;

private:
    QString action_;
    int tag_;
};

// Builds one object for each place an action may be answered: nested views, window, window
// delegate, controller, document and application delegate. The log is declared first so that it is
// destroyed last, because the probes keep a pointer to it. The two views are plain pointers since
// they are handed to the view tree.
struct ChainFixture : ::testing::Test {
    std::vector<std::string> log;
    std::unique_ptr<Probe<Window>> window;
    Probe<View>* outer = nullptr;
    Probe<View>* inner = nullptr;
    std::unique_ptr<Probe<WindowController>> controller;
    std::unique_ptr<ProbeDelegate> delegate;
    std::unique_ptr<Probe<Responder>> document;
    std::unique_ptr<Probe<Responder>> appDelegate;

    void SetUp() override
    {
        window = std::make_unique<Probe<Window>>("window", &log, Rect(0, 0, 200, 200));
        auto* root = new View(Rect(0, 0, 200, 200));
        outer = new Probe<View>("outer", &log, Rect(0, 0, 100, 100));
        inner = new Probe<View>("inner", &log, Rect(0, 0, 50, 50));
        root->addSubview(outer);
        outer->addSubview(inner);
        window->setContentView(root);
        controller = std::make_unique<Probe<WindowController>>("controller", &log);
        controller->setWindow(window.get());
        delegate = std::make_unique<ProbeDelegate>("delegate", &log);
        window->setDelegate(delegate.get());
        document = std::make_unique<Probe<Responder>>("document", &log);
        controller->setDocument(document.get());
        appDelegate = std::make_unique<Probe<Responder>>("appdelegate", &log);
        Application::shared().setDelegate(appDelegate.get());
        window->makeKeyAndOrderFront();
        // A failed ASSERT in SetUp keeps the test body from running, so no test walks a chain that
        // starts somewhere other than inner.
        ASSERT_TRUE(window->makeFirstResponder(inner));
    }
    // The application is shared between tests, and the fixture's members are destroyed after
    // TearDown, so the pointer has to be cleared before appDelegate goes away.
    void TearDown() override { Application::shared().setDelegate(nullptr); }
};

} // namespace

TEST_F(ChainFixture, ActionsWalkTheChainInOrder)
{
    // Both inner and the document answer this action. Expecting inner's entry alone shows that the
    // search stops at the first object that answers.
    inner->answer(QStringLiteral("both:"));
    document->answer(QStringLiteral("both:"));
    inner->answer(QStringLiteral("inner:"));
    outer->answer(QStringLiteral("outer:"));
    window->answer(QStringLiteral("window:"));
    controller->answer(QStringLiteral("controller:"));
    delegate->answer(QStringLiteral("delegate:"));
    document->answer(QStringLiteral("document:"));
    appDelegate->answer(QStringLiteral("appdelegate:"));
    struct Case {
        const char* action;
        Responder* target;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"inner:", inner, "inner:inner:"},
        {"outer:", outer, "outer:outer:"},
        {"window:", window.get(), "window:window:"},
        {"controller:", controller.get(), "controller:controller:"},
        {"delegate:", delegate.get(), "delegate:delegate:"},
        {"document:", document.get(), "document:document:"},
        {"appdelegate:", appDelegate.get(), "appdelegate:appdelegate:"},
        {"both:", inner, "inner:both:"},
        {"nobody:", nullptr, nullptr},
    };
    Application& app = Application::shared();
    for (const Case& c : cases) {
        const QString action = QString::fromLatin1(c.action);
        EXPECT_EQ(app.targetForAction(action), c.target) << c.action;
        // Each case starts with an empty log, so the comparison below proves that exactly one
        // handler ran, once.
        log.clear();
        // The null target asks for a search of the chain. The sender is outer, yet "inner:" still
        // reaches inner, so the search starts at the first responder and not at the sender.
        EXPECT_EQ(app.sendAction(action, nullptr, Sender(outer)), c.target != nullptr) << c.action;
        if (c.logged)
            EXPECT_EQ(log, std::vector<std::string>{c.logged}) << c.action;
        else
            EXPECT_TRUE(log.empty());
    }
}

TEST_F(ChainFixture, ExplicitTargetsAndTryToPerform)
{
    outer->answer(QStringLiteral("go:"));
    Application& app = Application::shared();
    EXPECT_EQ(app.targetForAction(QStringLiteral("go:"), inner), outer); // from inner upwards
    // Only outer answers, and it comes before the document in the chain; a search that starts at
    // the document does not go back to it.
    EXPECT_EQ(app.targetForAction(QStringLiteral("go:"), document.get()), nullptr);
    // inner has no handler for this, so the call climbs to outer. The root view, tried next, is
    // already above outer and finds nobody.
    EXPECT_TRUE(inner->tryToPerform(QStringLiteral("go:")));
    EXPECT_FALSE(outer->superview()->tryToPerform(QStringLiteral("go:")));
    // A single entry means that the lookups and the failed attempt ran no handler.
    EXPECT_EQ(log, std::vector<std::string>{"outer:go:"});
}

TEST_F(ChainFixture, ValidationNeedsATargetThatDoesNotRefuse)
{
    outer->answer(QStringLiteral("cut:"));
    outer->answer(QStringLiteral("copy:"));
    // Three outcomes are set up here: "cut:" has a target that refuses it, "copy:" has one that
    // accepts it, and "zap:" has no target at all.
    outer->refused << QStringLiteral("cut:");
    Application& app = Application::shared();
    Item cut(QStringLiteral("cut:")), copy(QStringLiteral("copy:")), none(QStringLiteral("zap:"));
    EXPECT_FALSE(app.validateItem(cut));
    EXPECT_TRUE(app.validateItem(copy));
    EXPECT_FALSE(app.validateItem(none));
}

TEST_F(ChainFixture, SenderCarriesTagsOfItemsWidgetsAndViews)
{
    inner->answer(QStringLiteral("tagged:"));
    Item item(QStringLiteral("tagged:"), 42);
    Application::shared().sendAction(QStringLiteral("tagged:"), nullptr, Sender(&item));
    EXPECT_EQ(inner->lastSender.tag(), 42);
    EXPECT_EQ(inner->lastSender.as<Item>(), &item);
    QLineEdit edit;
    // A line edit has no tag property of its own, so one is attached from outside for the sender
    // to report.
    setWidgetTag(&edit, 9);
    Application::shared().sendAction(QStringLiteral("tagged:"), nullptr, Sender(&edit));
    EXPECT_EQ(inner->lastSender.tag(), 9);
    EXPECT_EQ(inner->lastSender.as<QLineEdit>(), &edit);
    outer->setTag(5);
    Application::shared().sendAction(QStringLiteral("tagged:"), nullptr, Sender(outer));
    EXPECT_EQ(inner->lastSender.tag(), 5);
}

// A QLineEdit is a plain Qt widget and not a Responder, so something has to answer the editing
// actions on its behalf while it has the focus.
TEST(ResponderTextFields, EditingActionsReachAFocusedLineEdit)
{
    Window w(Rect(0, 0, 200, 100));
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* edit = new QLineEdit(QStringLiteral("hello"));
    layout->addWidget(edit);
    w.setContentWidget(content);
    w.makeKeyAndOrderFront();
    edit->setFocus();
    // Focus depends on the window becoming active, which the window system may report later, so
    // the test waits instead of checking at once.
    ASSERT_TRUE(qmtest::waitUntil([&] { return edit->hasFocus(); }));
    Application& app = Application::shared();
    Responder* target = app.targetForAction(QStringLiteral("selectAll:"));
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(app.sendAction(QStringLiteral("selectAll:")));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("hello"));
    Item copy(QStringLiteral("copy:"));
    // "selectAll:" has left "hello" selected, so there is something to copy; after deselect() the
    // same item must fail.
    EXPECT_TRUE(app.validateItem(copy));
    edit->deselect();
    EXPECT_FALSE(app.validateItem(copy)); // nothing selected to copy
}

TEST(ResponderKeyBindings, KeysBecomeCommandsOrText)
{
    // Records what a key was turned into. Commands are stored bare and typed text gets a "text:"
    // prefix, so the two can't be mistaken for each other.
    struct Editor : Responder {
        std::vector<std::string> got;
        void insertText(const QString& t) override { got.push_back("text:" + t.toStdString()); }
        void doCommandBySelector(const QString& a) override { got.push_back(a.toStdString()); }
    };
    struct Case {
        int key;
        ModifierFlags mods;
        const char* text;
        const char* expected;
    };
    // Editing keys carry no text and become commands, and modifiers change which one. A letter is
    // inserted as its text, with Shift giving "A", but with Command held it becomes "noop:" so
    // that a shortcut types nothing.
    const std::vector<Case> cases = {
        {Qt::Key_Left, 0, "", "moveLeft:"},
        {Qt::Key_Left, ShiftKeyMask, "", "moveLeftAndModifySelection:"},
        {Qt::Key_Right, AlternateKeyMask, "", "moveWordRight:"},
        {Qt::Key_Up, 0, "", "moveUp:"},
        {Qt::Key_Down, 0, "", "moveDown:"},
        {Qt::Key_Backspace, 0, "", "deleteBackward:"},
        {Qt::Key_Delete, 0, "", "deleteForward:"},
        {Qt::Key_Return, 0, "", "insertNewline:"},
        {Qt::Key_Enter, 0, "", "insertNewline:"},
        {Qt::Key_Tab, 0, "", "insertTab:"},
        {Qt::Key_Backtab, ShiftKeyMask, "", "insertBacktab:"},
        {Qt::Key_Escape, 0, "", "cancelOperation:"},
        {Qt::Key_PageDown, 0, "", "scrollPageDown:"},
        {Qt::Key_A, 0, "a", "text:a"},
        {Qt::Key_A, ShiftKeyMask, "A", "text:A"},
        {Qt::Key_A, CommandKeyMask, "a", "noop:"},
    };
    for (const Case& c : cases) {
        Editor ed;
        ed.interpretKeyEvents({Event::keyEventForQtKey(KeyDown, c.key, c.mods, QString::fromLatin1(c.text))});
        EXPECT_EQ(ed.got, std::vector<std::string>{c.expected}) << c.expected;
    }
}

TEST(ResponderKeyBindings, UnhandledCommandsAndKeysBeep)
{
    Responder lone;
    // The count runs on across tests, so only the difference matters: one beep for the command and
    // one for the key.
    const int before = beepCount();
    lone.doCommandBySelector(QStringLiteral("moveLeft:"));
    lone.keyDown(Event::keyEventForQtKey(KeyDown, Qt::Key_X, 0, QStringLiteral("x")));
    EXPECT_EQ(beepCount(), before + 2);
}
