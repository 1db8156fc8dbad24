#include "kit/foundation/UndoManager.h"

#include "kit/foundation/NotificationCenter.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using kit::UndoManager;

namespace {

// A tiny model: a text whose every change is undoable and registers its own
// inverse, the way editors use the undo manager. Each undo action records
// its tag in `ran`, so the order in which a step's actions run shows.
struct Model {
    UndoManager um;
    QString text;
    QStringList ran;
    int otherTarget = 0; // a second identity for target-based removal

    void set(const QString& value, const QString& tag, const void* target = nullptr)
    {
        const QString old = text;
        um.registerUndo(target ? target : this, [this, old, tag, target] {
            ran << tag;
            set(old, tag, target);
        });
        text = value;
    }

    // One explicit step (independent of grouping by event).
    void step(const QString& value, const QString& tag, const void* target = nullptr)
    {
        um.beginUndoGrouping();
        set(value, tag, target);
        um.endUndoGrouping();
    }

    QString summary() const
    {
        return QStringLiteral("%1|%2|%3%4").arg(text, ran.join(QLatin1Char(',')),
                                                um.canUndo() ? QStringLiteral("U") : QStringLiteral("-"),
                                                um.canRedo() ? QStringLiteral("R") : QStringLiteral("-"));
    }
};

struct SequenceCase {
    const char* name;
    std::function<void(Model&)> script;
    const char* expected; // text|actions run|U (can undo) R (can redo)
};

const std::vector<SequenceCase> kSequences = {
    {"single step undoes and redoes",
     [](Model& m) { m.step("a", "1"); m.um.undo(); },
     "|1|-R"},
    {"redo restores the undone step",
     [](Model& m) { m.step("a", "1"); m.um.undo(); m.um.redo(); },
     "a|1,1|U-"},
    {"a group undoes its actions last first",
     [](Model& m) {
         m.um.beginUndoGrouping();
         m.set("a", "1");
         m.set("ab", "2");
         m.set("abc", "3");
         m.um.endUndoGrouping();
         m.um.undo();
     },
     "|3,2,1|-R"},
    {"nested groups are part of one step",
     [](Model& m) {
         m.um.beginUndoGrouping();
         m.set("a", "1");
         m.um.beginUndoGrouping();
         m.set("ab", "2");
         m.um.beginUndoGrouping();
         m.set("abc", "3");
         m.um.endUndoGrouping();
         m.um.endUndoGrouping();
         m.set("abcd", "4");
         m.um.endUndoGrouping();
         m.um.undo();
     },
     "|4,3,2,1|-R"},
    {"steps undo newest first and redo oldest first",
     [](Model& m) {
         m.step("a", "1");
         m.step("ab", "2");
         m.um.undo();
         m.um.undo();
         m.um.redo();
     },
     "a|2,1,1|UR"},
    {"redoing registers on the undo side and keeps the redo stack",
     [](Model& m) {
         m.step("a", "1");
         m.step("ab", "2");
         m.um.undo();
         m.um.undo();
         m.um.redo();
         m.um.redo();
         m.um.undo();
     },
     "a|2,1,1,2,2|UR"},
    {"a new change clears the redo stack",
     [](Model& m) {
         m.step("a", "1");
         m.um.undo();
         m.step("b", "2");
     },
     "b|1|U-"},
    {"an empty group is no step",
     [](Model& m) {
         m.step("a", "1");
         m.um.beginUndoGrouping();
         m.um.endUndoGrouping();
         m.um.undo();
     },
     "|1|-R"},
    {"undo with nothing to undo changes nothing",
     [](Model& m) { m.um.undo(); m.um.redo(); },
     "||--"},
    {"registration while disabled is dropped and keeps the redo stack",
     [](Model& m) {
         m.step("a", "1");
         m.um.undo();
         m.um.disableUndoRegistration();
         m.um.disableUndoRegistration();
         m.step("b", "2");
         m.um.enableUndoRegistration();
         m.step("c", "3"); // still disabled: one disable is left
         m.um.enableUndoRegistration();
     },
     "c|1|-R"},
    {"undo from inside an undo action is refused",
     [](Model& m) {
         m.um.beginUndoGrouping();
         m.um.registerUndo(&m, [&m] {
             m.ran << QStringLiteral("inner");
             m.um.undo(); // refused: an undo is running
             m.text = QStringLiteral("restored");
         });
         m.text = QStringLiteral("changed");
         m.um.endUndoGrouping();
         m.um.undo();
     },
     "restored|inner|--"},
    {"undo is refused while nested groups are open",
     [](Model& m) {
         m.step("a", "1");
         m.um.beginUndoGrouping();
         m.um.beginUndoGrouping();
         m.um.undo();
         m.um.endUndoGrouping();
         m.um.endUndoGrouping();
     },
     "a||U-"},
    {"undo closes an open top-level group first",
     [](Model& m) {
         m.um.beginUndoGrouping();
         m.set("a", "1");
         m.um.undo();
     },
     "|1|-R"},
    {"levelsOfUndo keeps only the newest steps",
     [](Model& m) {
         m.um.setLevelsOfUndo(2);
         m.step("a", "1");
         m.step("ab", "2");
         m.step("abc", "3");
         m.um.undo();
         m.um.undo();
         m.um.undo();
     },
     "a|3,2|-R"},
    {"removeAllActions empties both stacks and enables registration",
     [](Model& m) {
         m.step("a", "1");
         m.step("ab", "2");
         m.um.undo();
         m.um.disableUndoRegistration();
         m.um.removeAllActions();
         m.step("abc", "3");
         m.um.undo();
     },
     "a|2,3|-R"},
    {"an unmatched end of grouping is ignored",
     [](Model& m) {
         m.um.endUndoGrouping();
         m.step("a", "1");
         m.um.undo();
     },
     "|1|-R"},
};

void PrintTo(const SequenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class UndoSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(UndoSequenceTest, EndsInExpectedState)
{
    Model m;
    m.um.setGroupsByEvent(false);
    GetParam().script(m);
    EXPECT_EQ(m.summary(), QString::fromLatin1(GetParam().expected));
    EXPECT_EQ(m.um.groupingLevel(), 0);
    EXPECT_FALSE(m.um.isUndoing());
    EXPECT_FALSE(m.um.isRedoing());
}

INSTANTIATE_TEST_SUITE_P(Sequences, UndoSequenceTest, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(UndoManagerTest, RegistrationOutsideAGroupWithoutEventGroupingIsRefused)
{
    Model m;
    m.um.setGroupsByEvent(false);
    m.set("a", "1");
    EXPECT_FALSE(m.um.canUndo());
    EXPECT_EQ(m.um.groupingLevel(), 0);
}

TEST(UndoManagerTest, ActionNamesFollowTheStepBetweenStacks)
{
    Model m;
    m.um.setGroupsByEvent(false);
    m.um.beginUndoGrouping();
    m.set("a", "1");
    m.um.setActionName("Move");
    EXPECT_EQ(m.um.undoActionName(), "Move"); // the open step already answers
    m.um.endUndoGrouping();
    m.step("ab", "2");
    m.um.setActionName("Colour"); // no group open: names the last step
    EXPECT_EQ(m.um.undoActionName(), "Colour");
    EXPECT_EQ(m.um.undoMenuItemTitle(), "Undo Colour");

    m.um.undo();
    EXPECT_EQ(m.um.undoActionName(), "Move");
    EXPECT_EQ(m.um.redoActionName(), "Colour");
    EXPECT_EQ(m.um.redoMenuItemTitle(), "Redo Colour");
    m.um.redo();
    EXPECT_EQ(m.um.undoActionName(), "Colour");
    EXPECT_EQ(m.um.redoActionName(), "");
    m.um.removeAllActions();
    EXPECT_EQ(m.um.undoMenuItemTitle(), "Undo");
    EXPECT_EQ(m.um.redoMenuItemTitle(), "Redo");
}

TEST(UndoManagerTest, RemovingATargetDropsItsActionsAndEmptiedSteps)
{
    Model m;
    m.um.setGroupsByEvent(false);
    const void* a = &m.text;
    const void* b = &m.otherTarget;
    m.step("1", "a1", a); // only a: disappears
    m.step("12", "b2", b);
    m.um.beginUndoGrouping(); // mixed: keeps b's action
    m.set("123", "a3", a);
    m.set("1234", "b3", b);
    m.um.endUndoGrouping();
    m.step("12345", "a4", a);
    m.um.undo(); // a4 goes to the redo stack (its redo action has target a)

    m.um.removeAllActionsWithTarget(a);
    EXPECT_FALSE(m.um.canRedo());
    m.um.undo();
    m.um.undo();
    EXPECT_FALSE(m.um.canUndo());
    EXPECT_EQ(m.ran.join(','), "a4,b3,b2");
}

TEST(UndoManagerTest, RemovingATargetAlsoCleansTheOpenGroup)
{
    Model m;
    m.um.setGroupsByEvent(false);
    m.um.beginUndoGrouping();
    m.set("a", "gone", &m.otherTarget);
    m.um.removeAllActionsWithTarget(&m.otherTarget);
    EXPECT_FALSE(m.um.canUndo());
    m.um.endUndoGrouping();
    EXPECT_FALSE(m.um.canUndo());
}

TEST(UndoManagerTest, EventGroupClosesAfterAnEventLoopPass)
{
    Model m;
    m.set("a", "1");
    m.set("ab", "2");
    EXPECT_EQ(m.um.groupingLevel(), 1);
    EXPECT_TRUE(m.um.canUndo()); // the open step is already undoable
    ASSERT_TRUE(qmtest::waitUntil([&] { return m.um.groupingLevel() == 0; }, 2000));
    m.set("abc", "3");
    ASSERT_TRUE(qmtest::waitUntil([&] { return m.um.groupingLevel() == 0; }, 2000));

    m.um.undo();
    EXPECT_EQ(m.text, "ab");
    m.um.undo();
    EXPECT_EQ(m.text, "");
    EXPECT_EQ(m.ran.join(','), "3,2,1");
}

TEST(UndoManagerTest, UndoRightAfterARegistrationClosesTheEventGroupFirst)
{
    Model m;
    m.set("a", "1");
    m.um.undo();
    EXPECT_EQ(m.text, "");
    EXPECT_TRUE(m.um.canRedo());
    QCoreApplication::processEvents(); // the pending close finds nothing to do
    EXPECT_EQ(m.um.groupingLevel(), 0);
    m.um.redo();
    EXPECT_EQ(m.text, "a");
}

TEST(UndoManagerTest, InnerGroupsKeepTheEventGroupOpenUntilTheyClose)
{
    Model m;
    m.set("a", "1"); // opens the event group
    m.um.beginUndoGrouping(); // typing keeps a group open across events
    m.set("ab", "2");
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(m.um.groupingLevel(), 2);
    m.set("abc", "3");
    m.um.endUndoGrouping();
    EXPECT_EQ(m.um.groupingLevel(), 1);
    ASSERT_TRUE(qmtest::waitUntil([&] { return m.um.groupingLevel() == 0; }, 2000));
    m.um.undo();
    EXPECT_EQ(m.text, "");
    EXPECT_FALSE(m.um.canUndo());
}

TEST(UndoManagerTest, EndEventGroupingNowClosesOnlyTheEventGroup)
{
    Model m;
    m.um.beginUndoGrouping(); // an explicit group is not the event group
    m.set("a", "1");
    m.um.endEventGroupingNow();
    EXPECT_EQ(m.um.groupingLevel(), 2);
    m.um.endUndoGrouping();
    EXPECT_EQ(m.um.groupingLevel(), 1);

    m.um.endEventGroupingNow();
    EXPECT_EQ(m.um.groupingLevel(), 0);
    m.set("ab", "2");
    m.um.endEventGroupingNow();
    EXPECT_EQ(m.um.groupingLevel(), 0);
    m.um.undo();
    EXPECT_EQ(m.text, "a");
}

TEST(UndoManagerTest, AnExplicitGroupNestsInsideTheEventGroup)
{
    Model m;
    m.um.beginUndoGrouping();
    EXPECT_EQ(m.um.groupingLevel(), 2); // the event's group holds it
    m.set("a", "1");
    m.um.endUndoGrouping();
    m.set("ab", "2"); // same pass: same step
    ASSERT_TRUE(qmtest::waitUntil([&] { return m.um.groupingLevel() == 0; }, 2000));
    m.um.undo();
    EXPECT_EQ(m.text, "");
    EXPECT_EQ(m.ran.join(','), "2,1");
    EXPECT_FALSE(m.um.canUndo());

    // An open inner group with actions already makes the step undoable.
    Model typing;
    typing.um.beginUndoGrouping();
    typing.set("a", "1");
    EXPECT_TRUE(typing.um.canUndo());
    typing.um.setActionName("Typing");
    EXPECT_EQ(typing.um.undoActionName(), "Typing");
    typing.um.endUndoGrouping();

    // Without grouping by event the explicit group is the step itself.
    Model plain;
    plain.um.setGroupsByEvent(false);
    plain.um.beginUndoGrouping();
    EXPECT_EQ(plain.um.groupingLevel(), 1);
    plain.set("a", "1");
    plain.um.endUndoGrouping();
    EXPECT_EQ(plain.um.groupingLevel(), 0);
}

TEST(UndoManagerTest, PostsGroupAndChangeNotifications)
{
    Model m;
    QStringList seen;
    const int observer = 0;
    auto& centre = kit::NotificationCenter::defaultCenter();
    centre.addObserver(&observer, [&](const kit::Notification& n) {
        if (n.object == &m.um)
            seen << n.name.mid(QStringLiteral("NSUndoManager").size()).remove("Notification");
    });
    m.set("a", "1");
    m.um.endEventGroupingNow();
    m.um.undo();
    m.um.redo();
    centre.removeObserver(&observer);

    EXPECT_EQ(seen.join(','),
              "DidOpenUndoGroup,WillCloseUndoGroup,Checkpoint,"
              "Checkpoint,DidOpenUndoGroup,WillCloseUndoGroup,Checkpoint,DidUndoChange,"
              "Checkpoint,DidOpenUndoGroup,WillCloseUndoGroup,Checkpoint,DidRedoChange");
}

TEST(UndoManagerTest, ActionsSeeTheUndoingFlagWhileTheyRun)
{
    Model m;
    m.um.setGroupsByEvent(false);
    bool undoingSeen = false;
    m.um.beginUndoGrouping();
    m.um.registerUndo(&m, [&] { undoingSeen = m.um.isUndoing() && !m.um.isRedoing(); });
    m.um.endUndoGrouping();
    m.um.undo();
    EXPECT_TRUE(undoingSeen);
    EXPECT_FALSE(m.um.isUndoing());
}

TEST(UndoManagerTest, PendingEventCloseIsHarmlessAfterDestruction)
{
    {
        UndoManager um;
        int target = 0;
        um.registerUndo(&target, [] {});
        EXPECT_EQ(um.groupingLevel(), 1);
    }
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(); // must not touch the dead manager
    SUCCEED();
}

// ---- targets that go away while the manager changes itself

// Held by undo actions' captures: when the last of them goes, it removes the
// actions of another target from the same manager, as a text view does when
// it goes with the last design element that held it.
struct RemovesOnRelease {
    RemovesOnRelease(UndoManager* manager, const void* target, int* released)
        : manager(manager), target(target), released(released)
    {
    }
    ~RemovesOnRelease()
    {
        ++*released;
        manager->removeAllActionsWithTarget(target);
    }
    UndoManager* manager;
    const void* target;
    int* released;
};

struct ReleaseFixture {
    std::unique_ptr<UndoManager> um = std::make_unique<UndoManager>();
    // Identities: the holder's actions keep the remover; the victim's are
    // removed by it; the keeper's stay.
    int holder = 0, victim = 0, keeper = 0;
    int released = 0;
    QStringList ran;

    ReleaseFixture() { um->setGroupsByEvent(false); }

    void action(const void* target, const QString& tag)
    {
        um->registerUndo(target, [this, tag] { ran << tag; });
    }
    // The holder's action; undone or redone, it registers itself again, so
    // the remover lives on in the other stack.
    void holding(std::shared_ptr<RemovesOnRelease> remover = nullptr)
    {
        if (!remover)
            remover = std::make_shared<RemovesOnRelease>(um.get(), &victim, &released);
        um->registerUndo(&holder, [this, remover] {
            ran << QStringLiteral("holder");
            holding(remover);
        });
    }
    void step(const std::function<void()>& body)
    {
        um->beginUndoGrouping();
        body();
        um->endUndoGrouping();
    }
    // The victim's actions sit before and after the holder's, and one step
    // holds only theirs.
    void threeSteps()
    {
        step([&] {
            action(&keeper, "k1");
            action(&victim, "v1");
        });
        step([&] {
            action(&victim, "v2");
            holding();
            action(&keeper, "k2");
            action(&victim, "v3");
        });
        step([&] { action(&victim, "v4"); });
    }
    QString undoAll()
    {
        ran.clear();
        while (um->canUndo())
            um->undo();
        return ran.join(QLatin1Char(','));
    }
};

TEST(UndoManagerTest, SurvivesTargetsThatGoWhileItChangesItself)
{
    struct Case {
        const char* name;
        std::function<void(ReleaseFixture&)> change;
        // What undoing every step left runs afterwards (last first).
        const char* undoneAfter;
    };
    const std::vector<Case> cases = {
        {"removing the holder's actions", [](ReleaseFixture& f) { f.um->removeAllActionsWithTarget(&f.holder); },
         "k2,k1"},
        {"removing every action", [](ReleaseFixture& f) { f.um->removeAllActions(); }, ""},
        {"a new change clears the redo stack that holds it",
         [](ReleaseFixture& f) {
             f.um->undo(); // the victim-only step
             f.um->undo(); // the holder's step: its redo step keeps the remover
             f.step([&] { f.action(&f.keeper, "n"); });
         },
         "n,k1"},
        {"the undo limit drops the step that holds it",
         [](ReleaseFixture& f) {
             f.step([&] { f.action(&f.victim, "v5"); });
             f.step([&] { f.action(&f.keeper, "k3"); });
             f.um->setLevelsOfUndo(2);
         },
         "k3"},
        {"the step that holds it is undone and goes",
         [](ReleaseFixture& f) {
             f.um->undo();
             // Nothing goes to redo: the step is the remover's last holder.
             f.um->disableUndoRegistration();
             f.um->undo();
             f.um->enableUndoRegistration();
         },
         "k1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseFixture f;
        f.threeSteps();
        c.change(f);
        EXPECT_EQ(f.released, 1);
        EXPECT_EQ(f.undoAll(), QString::fromLatin1(c.undoneAfter));
        EXPECT_FALSE(f.um->canUndo());
    }
}

TEST(UndoManagerTest, ActionsReleasedAsTheManagerGoesFindItEmpty)
{
    ReleaseFixture f;
    f.threeSteps();
    f.um->undo();
    f.um->undo(); // the remover in the redo stack too
    // An action of the open group reports, as it goes, what it still sees.
    struct Probe {
        Probe(UndoManager* manager, int* left) : manager(manager), left(left) {}
        ~Probe() { *left = manager->canUndo() + manager->canRedo(); }
        UndoManager* manager;
        int* left;
    };
    int left = -1;
    auto probe = std::make_shared<Probe>(f.um.get(), &left);
    f.um->beginUndoGrouping();
    f.um->registerUndo(&f.keeper, [probe] {});
    probe.reset();
    f.um.reset();
    EXPECT_EQ(f.released, 1);
    EXPECT_EQ(left, 0);
}

TEST(UndoManagerTest, AnActionThatRemovesATargetKeepsItsLaterActionsFromRunning)
{
    ReleaseFixture f;
    f.step([&] {
        f.action(&f.victim, "v1");
        f.um->registerUndo(&f.holder, [&f] {
            f.ran << QStringLiteral("remove");
            f.um->removeAllActionsWithTarget(&f.victim);
        });
        f.action(&f.keeper, "k1");
    });
    // Undone last first: k1, then the removal, and v1 no more.
    EXPECT_EQ(f.undoAll(), "k1,remove");
}

} // namespace
