/*
 * Runs the QBLightScribe facade against a simulator scripted in JSON: script() sets the drives,
 * the results forced on library calls and the update command, and the tests compare what the
 * facade answers. The first part covers listing, attributes, handle lookup and the way codes turn
 * into texts and offers. The second part opens the error dialog on a window and clicks its
 * buttons. A code enters through errorManage() or from a scripted drive's validation, stays
 * pending if it is of the update class, and is cleared once the dialog shows it. Dialog endings
 * and update programs finish later, so those tests wait with waitUntil() before they check.
 */
#include "DiscFixture.h"

#include "plugins/directtodisc/LSLibrary.h"

using namespace qmtest;

namespace {

struct ValidationCase {
    int code;
    bool listed;
};

class FacadeTest : public DiscTest {};

TEST_F(FacadeTest, ValidationCodesDecideWhichDrivesAreListed)
{
    // The order of the rows matters for the pending code checked at the end. 558 comes before 555,
    // so finding 555 shows that a later update-class code replaces an earlier one. 4100 comes last
    // and must not displace it.
    const ValidationCase cases[] = {{1, true}, {556, true}, {558, false}, {555, false}, {4100, false}};
    QJsonArray drives;
    for (const ValidationCase& c : cases)
        drives.append(drive(QStringLiteral("Drive %1").arg(c.code), {{"validation", c.code}}));
    script({{"drives", drives}});
    QBLightScribe ls;
    QStringList expected;
    // The expected names keep the script's order, because the lists are compared element by
    // element: here "Drive 1", then "Drive 556".
    for (const ValidationCase& c : cases)
        if (c.listed)
            expected << QStringLiteral("Drive %1").arg(c.code);
    EXPECT_EQ(ls.discPrinters(), expected);
    // The failed validations leave the last update-class code pending.
    EXPECT_EQ(ls.lastErrorRequiringUpdateContinue(), 555);
    expectBalanced();
}

TEST_F(FacadeTest, ManagerFailureGivesAnEmptyListAndKeepsTheCode)
{
    // A drive is scripted although the manager cannot be created, so the empty list can only come
    // from the failure and not from a lack of drives.
    script({{"drives", QJsonArray{drive("A")}}, {"results", QJsonObject{{"LS_DiscPrintMgr_Create", 564}}}});
    QBLightScribe ls;
    EXPECT_TRUE(ls.discPrinters().isEmpty());
    EXPECT_EQ(ls.lastError(), 564);
    expectBalanced();
}

TEST_F(FacadeTest, ItemFailureSkipsThatDriveButDestroysTheRest)
{
    // With "times" at 1 the failure hits one name query only. Drive A uses it up, and B, asked
    // next, answers normally.
    script({{"drives", QJsonArray{drive("A"), drive("B")}},
            {"results", QJsonObject{{"LS_DiscPrinter_GetPrinterDisplayName", QJsonObject{{"code", 4102}, {"times", 1}}}}}});
    QBLightScribe ls;
    EXPECT_EQ(ls.discPrinters(), QStringList{"B"});
    expectBalanced();
}

// One row scripts a drive that differs from the fixture's default in the given entries. A null
// media means that the map must have no "media" key at all, which is not the same as an empty
// text.
struct AttributeCase {
    const char* name;
    QJsonObject drive;
    QString media; // null: no "media" entry
};

TEST_F(FacadeTest, AttributesTable)
{
    // A media version is shown as its number, even a negative one. Two failures have a text of
    // their own, and another one, such as 558, leaves the entry out.
    const AttributeCase cases[] = {
        {"negative version", {{"mediaVersion", -3}}, "-3"},
        {"unreadable media", {{"mediaError", 520}}, QBLightScribe::localized("CannotReadMedia")},
        {"no disc", {{"disc", false}}, QBLightScribe::localized("LS_E_0x1012")},
        {"other failure", {{"mediaError", 558}}, QString()},
    };
    for (const AttributeCase& c : cases) {
        SCOPED_TRACE(c.name);
        script({{"drives", QJsonArray{drive("A", c.drive)}}});
        QBLightScribe ls;
        const QVariantMap a = ls.attributesOfDiscPrinter("A");
        // These three come from the drive and not from the disc, so they must be there in every
        // row, whatever happened to the media.
        EXPECT_EQ(a.value("vendor").toString(), "Simco");
        EXPECT_EQ(a.value("product").toString(), "Etch 52x");
        EXPECT_EQ(a.value("path").toString(), "/dev/sr9");
        EXPECT_EQ(a.contains("media"), !c.media.isNull());
        if (!c.media.isNull())
            EXPECT_EQ(a.value("media").toString(), c.media);
        expectBalanced();
    }
    // The rows above have localized() on both sides and would agree even on a wrong text. This
    // pins one text word for word.
    EXPECT_EQ(QBLightScribe::localized("LS_E_0x1012"), "No media found. Insert media and try again.");
}

TEST_F(FacadeTest, UnknownDriveHasNoAttributes)
{
    QBLightScribe ls;
    EXPECT_TRUE(ls.attributesOfDiscPrinter("Nowhere").isEmpty());
    expectBalanced();
}

TEST_F(FacadeTest, LookupWantsAValidDriveOfThatName)
{
    // Two drives share the name A, and the first carries 556, a code that discPrinters() would
    // still list. The lookup thus has to look at the validation as well as the name.
    script({{"drives", QJsonArray{drive("A", {{"validation", 556}}), drive("A"), drive("B")}}});
    QBLightScribe ls;
    LS_DiscPrinterHandle h = nullptr;
    ASSERT_TRUE(ls.discPrinterHandle(&h, "A"));
    EXPECT_EQ(sim().counter("handles"), 1); // only the answered drive is left open
    // The handle belongs to the caller after a successful lookup, so the test destroys it itself;
    // without this the balance check would find it still open.
    EXPECT_EQ(ls.library().LS_DiscPrinter_Destroy(&h), LS_OK);
    expectBalanced();
}

struct KeyCase {
    int code;
    const char* key;
};

TEST_F(FacadeTest, ErrorTextsComeFromTheTableWithTheInternalErrorFallback)
{
    QBLightScribe ls;
    // The keys hold the code in hexadecimal without padding: 4114 is 0x1012, 517 is 0x205 and 571
    // is 0x23B.
    for (KeyCase c : {KeyCase{4114, "LS_E_0x1012"}, KeyCase{517, "LS_E_0x205"}, KeyCase{571, "LS_E_0x23B"}}) {
        EXPECT_FALSE(ls.errorManage(c.code));
        EXPECT_EQ(ls.lastError(), c.code);
        EXPECT_EQ(ls.lastErrorString(), QBLightScribe::localized(c.key));
        // If a lookup gave back the key itself, both sides of the line above would be equal and it
        // would pass. This check catches that.
        EXPECT_FALSE(ls.lastErrorString().startsWith("LS_E_")) << c.key;
    }
    // 0x7777 has no entry of its own, so it must end in the general text.
    EXPECT_FALSE(ls.errorManage(0x7777));
    EXPECT_EQ(ls.lastErrorString(), "Internal error. Please contact the software manufacturer.");
    EXPECT_TRUE(ls.errorManage(1));
    EXPECT_EQ(ls.lastError(), 0x7777); // success leaves the last failure alone
}

TEST_F(FacadeTest, EverySimulatorCodeHasEnglishText)
{
    // A code added to the simulator needs an entry here and in the text table. The comparison is
    // with the fallback text, which is what a code without an entry gets.
    for (int code : {517, 520, 527, 555, 556, 558, 564, 567, 569, 571, 573, 4100, 4101, 4102, 4103, 4114})
        EXPECT_NE(QBLightScribe::messageForCode(code), QBLightScribe::localized(
            "Internal error. Please contact the software manufacturer.")) << code;
}

struct OfferCase {
    int code;
    bool withCommand;
    bool continueOK;
    bool updateOK;
};

TEST_F(FacadeTest, ContinueAndUpdatePerCode)
{
    // Continue depends on the code alone, Update on the code and on a command being there. 556
    // shows both: with a command it offers the two, without one only Continue. 571 offers no
    // update even with a command, and 4114 offers neither.
    const OfferCase cases[] = {
        {555, true, true, true},  {556, true, true, true},   {571, true, true, false}, {558, true, false, true},
        {564, false, false, false}, {556, false, true, false}, {4114, true, false, false},
    };
    for (const OfferCase& c : cases) {
        SCOPED_TRACE(c.code);
        QJsonObject o{{"drives", QJsonArray{drive("A")}}};
        if (c.withCommand)
            o.insert("updateCommand", "/bin/true --update");
        script(o);
        QBLightScribe ls;
        ls.errorManage(c.code);
        EXPECT_EQ(ls.isContinueOK(), c.continueOK);
        EXPECT_EQ(ls.isUpdateOK(), c.updateOK);
    }
}

TEST_F(FacadeTest, UpdateCommandOfSizeZeroIsNone)
{
    script({{"drives", QJsonArray{drive("A")}}, {"updateCommand", ""}});
    QBLightScribe ls;
    EXPECT_FALSE(ls.updateShellCommand().has_value());
    // 558 offers an update whenever there is a command, so a refusal here is due to the command
    // and not to the code.
    ls.errorManage(558);
    EXPECT_FALSE(ls.isUpdateOK());
    // The same facade must see the new script, so the command has to be asked for again at each
    // call and not kept from the first one.
    script({{"drives", QJsonArray{drive("A")}}, {"updateCommand", "/usr/bin/updater --now"}});
    EXPECT_EQ(ls.updateShellCommand().value_or(QString()), "/usr/bin/updater --now");
}

// ---- the error dialog

class ErrorDialogTest : public DiscTest {
protected:
    void SetUp() override
    {
        DiscTest::SetUp();
        window_ = std::make_unique<QWidget>();
        window_->resize(400, 300);
        window_->show();
    }
    // A test that stops at a failed assertion can leave its alert open. The sheet is ended while
    // its window still exists, and the window goes before the base fixture is taken down.
    void TearDown() override
    {
        if (kit::Alert* a = alertOn(window_.get()))
            kit::Sheet::endSheet(a, 0);
        window_.reset();
        DiscTest::TearDown();
    }
    std::unique_ptr<QWidget> window_;
};

// The first title is the default button. The others may stand in any order, since the test sorts
// both lists before it compares them.
struct ButtonCase {
    int code;
    bool withCommand;
    QStringList buttons;
};

TEST_F(ErrorDialogTest, ButtonSets)
{
    // Where continuing is allowed, Continue is the default; for 558, which does not allow it,
    // Cancel takes that place.
    const ButtonCase cases[] = {
        {556, true, {"Continue", "Update", "Cancel"}},
        {571, true, {"Continue", "Cancel"}},
        {558, true, {"Cancel", "Update"}},
        {558, false, {"Cancel"}},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.code);
        QJsonObject o{{"drives", QJsonArray{drive("A")}}};
        if (c.withCommand)
            o.insert("updateCommand", "/bin/true");
        script(o);
        QBLightScribe ls;
        ls.errorManage(c.code);
        ASSERT_TRUE(ls.dialogPotentialForUpdate(window_.get(), [] {}, [] {}));
        kit::Alert* alert = alertOn(window_.get());
        ASSERT_NE(alert, nullptr);
        QStringList titles = buttonTitles(alert);
        QStringList expected = c.buttons;
        std::sort(titles.begin(), titles.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(titles, expected);
        EXPECT_EQ(alert->buttons().front()->text(), c.buttons.front()); // the default button
        EXPECT_EQ(alert->messageText(), QBLightScribe::localized("LightScribe Interface Error"));
        EXPECT_EQ(ls.lastErrorRequiringUpdateContinue(), LS_OK); // shown, so no longer pending
        kit::Sheet::endSheet(alert, 1);
        // The rows share one window, so each dialog must be gone before the next row opens its
        // own.
        ASSERT_TRUE(waitUntil([&] { return ls.errorDialog() == nullptr; }));
    }
}

TEST_F(ErrorDialogTest, NothingPendingShowsNothing)
{
    QBLightScribe ls;
    EXPECT_FALSE(ls.dialogPotentialForUpdate(window_.get(), [] {}, [] {}));
    EXPECT_EQ(alertOn(window_.get()), nullptr);
}

// The first callback follows both Cancel and Update, the second only Continue. For the default
// return the counts end as continues 1 and cancels 0, for the other two the reverse.
TEST_F(ErrorDialogTest, FollowUpsPerButton)
{
    script({{"drives", QJsonArray{drive("A")}}, {"updateCommand", "/bin/true"}});
    for (int code : {kit::NSAlertDefaultReturn, kit::NSAlertAlternateReturn, kit::NSAlertOtherReturn}) {
        SCOPED_TRACE(code);
        QBLightScribe ls;
        ls.errorManage(556);
        int cancels = 0, continues = 0;
        ASSERT_TRUE(ls.dialogPotentialForUpdate(window_.get(), [&] { ++cancels; }, [&] { ++continues; }));
        alertOn(window_.get())->buttonWithReturnCode(code)->click();
        // Waiting on the sum accepts either callback, so a wrong one fails in the check below and
        // does not run into the timeout.
        ASSERT_TRUE(waitUntil([&] { return cancels + continues == 1; }));
        EXPECT_EQ(continues, code == kit::NSAlertDefaultReturn ? 1 : 0);
    }
}

TEST_F(ErrorDialogTest, NotifyOnlyRunsNoFollowUp)
{
    script({{"drives", QJsonArray{drive("A", {{"validation", 556}})}}, {"updateCommand", "/bin/true"}});
    QBLightScribe ls;
    for (int code : {kit::NSAlertDefaultReturn, kit::NSAlertAlternateReturn, kit::NSAlertOtherReturn}) {
        // Showing the dialog clears the pending code, so each round lists the drives again to
        // bring 556 back. That code keeps the drive in the list, hence the size of 1.
        ASSERT_EQ(ls.discPrinters().size(), 1);
        ls.notifyIfNeeded(window_.get());
        kit::Alert* alert = alertOn(window_.get());
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->buttons().size(), 3u);
        alert->buttonWithReturnCode(code)->click();
        ASSERT_TRUE(waitUntil([&] { return ls.errorDialog() == nullptr; }));
    }
    // Nothing pending now: no dialog.
    ls.notifyIfNeeded(window_.get());
    EXPECT_EQ(alertOn(window_.get()), nullptr);
}

TEST_F(ErrorDialogTest, UpdateCommandRunsWithoutAShell)
{
    const QString marker = dir_.filePath("x");
    // A shell would create the marker through any of the three forms: the command after the
    // semicolon, the dollar substitution or the backticks. Started directly, echo just receives
    // them as arguments. One arg() call fills all three places.
    const QString command = QStringLiteral("/bin/echo update; touch %1 $(touch %1) `touch %1`").arg(marker);
    script({{"drives", QJsonArray{drive("A")}}, {"updateCommand", command}});
    QBLightScribe ls;
    ls.errorManage(558);
    bool followed = false;
    ASSERT_TRUE(ls.dialogPotentialForUpdate(window_.get(), [&] { followed = true; }, [] {}));
    alertOn(window_.get())->buttonWithReturnCode(kit::NSAlertAlternateReturn)->click();
    // The follow-up comes after the program ended, on the main thread.
    ASSERT_TRUE(waitUntil([&] { return followed; }, 10000));
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(ErrorDialogTest, UpdateFollowUpWaitsForTheProgram)
{
    const QString marker = dir_.filePath("done");
    script({{"drives", QJsonArray{drive("A")}}, {"updateCommand", "/usr/bin/touch " + marker}});
    QBLightScribe ls;
    ls.errorManage(564);
    bool sawFile = false, followed = false;
    // The file is looked for inside the callback. A look after the wait could find a file that was
    // written only after the follow-up had run.
    ASSERT_TRUE(ls.dialogPotentialForUpdate(window_.get(), [&] { followed = true; sawFile = QFile::exists(marker); }, [] {}));
    alertOn(window_.get())->buttonWithReturnCode(kit::NSAlertAlternateReturn)->click();
    ASSERT_TRUE(waitUntil([&] { return followed; }, 10000));
    EXPECT_TRUE(sawFile);
}

// The facade going (the plug-in's clean-up at quit likewise) ends the wait
// for an update program at once: its follow-up never comes, since whatever
// it would call may be gone, and the program itself is left to finish.
TEST_F(ErrorDialogTest, GoingEndsTheWaitForTheUpdateButNotTheUpdate)
{
    const QString marker = dir_.filePath("updated");
    // The command names its own shell here. The quoted part has to reach it as one argument, and
    // the sleep keeps the program running while the facade goes.
    script({{"drives", QJsonArray{drive("A")}},
            {"updateCommand", QStringLiteral("/bin/sh -c \"sleep 0.5; touch %1\"").arg(marker)}});
    // Declared outside the block, so that a callback arriving after the facade has gone would
    // still have a valid variable to set.
    bool followed = false;
    {
        QBLightScribe ls;
        ls.errorManage(564);
        ASSERT_TRUE(ls.dialogPotentialForUpdate(window_.get(), [&] { followed = true; }, [] {}));
        alertOn(window_.get())->buttonWithReturnCode(kit::NSAlertAlternateReturn)->click();
        // The program must have been started before the block ends; otherwise there would be no
        // wait to give up.
        ASSERT_TRUE(waitUntil([&] { return ls.updatesRunning() == 1; }));
    }
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker); }, 10000));
    // The condition never holds, so this simply waits 300 ms and gives a late follow-up the time
    // to appear.
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(followed);
}

// The wait given up, the program is still waited for: once it ends it is
// reaped, not left a zombie for the rest of the process.
TEST_F(ErrorDialogTest, AnUpdateWhoseWaitWasGivenUpIsReapedWhenItEnds)
{
    const QString pidFile = dir_.filePath("pid");
    // $$ is the shell's own process number, and the sleep keeps that process alive beyond the end
    // of the block.
    script({{"drives", QJsonArray{drive("A")}},
            {"updateCommand", QStringLiteral("/bin/sh -c \"echo $$ > %1; sleep 0.5\"").arg(pidFile)}});
    {
        QBLightScribe ls;
        ls.errorManage(564);
        ASSERT_TRUE(ls.dialogPotentialForUpdate(window_.get(), [] {}, [] {}));
        alertOn(window_.get())->buttonWithReturnCode(kit::NSAlertAlternateReturn)->click();
        // The shell creates the file before echo fills it, so its existence is not enough: the
        // wait goes on until a positive number can be read.
        ASSERT_TRUE(waitUntil([&] {
            QFile f(pidFile);
            return f.open(QIODevice::ReadOnly) && f.readAll().trimmed().toInt() > 0;
        }));
    }
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const int pid = f.readAll().trimmed().toInt();
    // With 0 the path below would be /proc/0, which does not exist, and the test would pass
    // without having checked anything.
    ASSERT_GT(pid, 0);
    // A zombie keeps its entry in /proc until its parent waits for it.
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }, 10000))
        << "the update program " << pid << " was not reaped";
}

} // namespace
