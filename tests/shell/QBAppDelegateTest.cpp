/*
 * Checks the application delegate, from its process-wide set-up to its menus, scripts and
 * announcement sheet, mostly by calling its methods directly. The script tests write small shell
 * scripts into temporary folders, list them, put the listing into a menu or run them, and then
 * poll with waitUntil(), since a script's end is noticed later. The announcement tests feed in
 * pack lists and the end of a check in either order and look at the sheet on a window. Hooks for
 * opened URLs, modifier keys, log lines and the sheet's window outlive a single object, so the
 * tests put them back after use.
 */
#include "model/services/QBTemplateFunctionViewInterface.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/ChildGroups.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Paths.h"
#include "kit/graphics/Color.h"
#include "kit/ui/Alert.h"
#include "kit/ui/KeyModifiers.h"
#include "kit/ui/MainMenu.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/RichTextView.h"
#include "kit/ui/Sheet.h"
#include "kit/ui/Window.h"
#include "kit/ui/Workspace.h"
#include "shell/QBAppDelegate.h"
#include "shell/QBNagPanel.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>

using namespace kit;

namespace {

QString userScripts()
{
    return Paths::userApplicationFolder() + QStringLiteral("/Scripts");
}

// Gives the owner read, write and execute rights and nobody else any. False means that the file
// was not written or its rights not set, so callers assert on it.
bool makeExecutable(const QString& path, const QByteArray& text)
{
    if (!qmtest::writeFile(path, text))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Records what the workspace would open.
struct OpenedURLs {
    // The handler holds this object's address, so the destructor has to take it away before urls
    // is gone. Answering true reports the URL as opened, and no real program is started.
    OpenedURLs()
    {
        Workspace::setOpenURLHandlerForTesting([this](const QUrl& u) {
            urls.push_back(u);
            return true;
        });
    }
    ~OpenedURLs() { Workspace::setOpenURLHandlerForTesting({}); }
    std::vector<QUrl> urls;
};

} // namespace

TEST(QBAppDelegate, SetsAGroupWritableMask)
{
    ::umask(077);
    // The mask was just set to 077, so a value of 002 afterwards can only come from the
    // constructor.
    QBAppDelegate delegate;
    // umask() can be read only by setting it: this call puts in 022 and returns the delegate's
    // mask, which the next call puts back.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // 002 takes write permission from others only: a file created with 0666 ends up as 0664,
    // writable by its group.
    EXPECT_EQ(mask, mode_t(002));
}

TEST(QBAppDelegateCredits, BracketedTextsBecomeLinks)
{
    MutableAttributedString text(QStringLiteral("Qt <https://www.qt.io> and <curl.se>!"));
    QBAppDelegate::makeLinks(text);
    EXPECT_EQ(text.string(), QStringLiteral("Qt https://www.qt.io and curl.se!"));
    struct Link { qsizetype at; qsizetype length; QString target; };
    // Positions count in the text after the brackets are gone. "Qt " fills 0 to 2, so the first
    // link starts at 3 and its 17 characters end before 20; " and " takes 20 to 24, and curl.se
    // starts at 25 with 7 characters.
    for (const Link& l : {Link{3, 17, "https://www.qt.io"}, Link{25, 7, "curl.se"}}) {
        Range range;
        EXPECT_EQ(text.attributeAtIndex(LinkAttributeName, l.at, &range).toString(), l.target);
        EXPECT_EQ(range.location, l.at);
        EXPECT_EQ(range.length, l.length);
        EXPECT_EQ(text.attributeAtIndex(UnderlineStyleAttributeName, l.at).toInt(), int(UnderlineStyleSingle));
        EXPECT_EQ(text.attributeAtIndex(ForegroundColorAttributeName, l.at).value<Color>().toQColor(),
                  Color::blueColor().toQColor());
    }
    EXPECT_FALSE(text.attributeAtIndex(LinkAttributeName, 0).isValid());
    // Index 21 is the "a" of "and", just past the first link, so the link attribute must not run
    // on into plain text.
    EXPECT_FALSE(text.attributeAtIndex(LinkAttributeName, 21).isValid());
}

TEST(QBAppDelegateCredits, OpenBracketWithoutCloseStays)
{
    MutableAttributedString text(QStringLiteral("<a.org> and 3 < 4"));
    QBAppDelegate::makeLinks(text);
    EXPECT_EQ(text.string(), QStringLiteral("a.org and 3 < 4"));
    EXPECT_TRUE(text.attributeAtIndex(LinkAttributeName, 0).isValid());
    // Without the first pair of brackets the lone "<" sits at index 12. It has no closing bracket
    // after it, so it stays in the text and gets no link.
    EXPECT_FALSE(text.attributeAtIndex(LinkAttributeName, 12).isValid());
}

TEST(QBAppDelegateScripts, MenuFromFoldersKeepsNamesAndSkipsHidden)
{
    QTemporaryDir dir;
    ASSERT_TRUE(makeExecutable(dir.filePath(QStringLiteral("Tidy.sh")), "#!/bin/sh\n"));
    ASSERT_TRUE(qmtest::writeFile(dir.filePath(QStringLiteral(".hidden.sh")), "x"));
    ASSERT_TRUE(qmtest::writeFile(dir.filePath(QStringLiteral("Sub/Inner.py")), "x"));
    ASSERT_TRUE(qmtest::writeFile(dir.filePath(QStringLiteral("Sub/.DS_Store")), "x"));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral(".git/objects")));

    // Listing is a static step that needs no delegate; turning the result into menu items is a
    // second step, which also fills the delegate's path list.
    const auto listing = QBAppDelegate::listScriptsFolder(dir.path());
    QBAppDelegate delegate;
    auto menu = Menu::create(QStringLiteral("Scripts"));
    delegate.addScriptsToMenu(*menu, listing);

    // Tidy.sh and Sub remain. The names with a leading dot are left out, whether file or folder,
    // and also one level down, where Sub keeps Inner.py alone.
    ASSERT_EQ(menu->numberOfItems(), 2);
    auto tidy = menu->itemWithTitle(QStringLiteral("Tidy.sh"));
    ASSERT_TRUE(tidy);
    EXPECT_EQ(tidy->action(), QStringLiteral("doScript:"));
    auto sub = menu->itemWithTitle(QStringLiteral("Sub"));
    ASSERT_TRUE(sub && sub->hasSubmenu());
    ASSERT_EQ(sub->submenu()->numberOfItems(), 1);
    auto inner = sub->submenu()->itemAtIndex(0);
    EXPECT_EQ(inner->title(), QStringLiteral("Inner.py"));
    // Each item's tag indexes the path list.
    EXPECT_EQ(delegate.scriptPaths().value(tidy->tag()), dir.filePath(QStringLiteral("Tidy.sh")));
    EXPECT_EQ(delegate.scriptPaths().value(inner->tag()), dir.filePath(QStringLiteral("Sub/Inner.py")));
    // Only the two files have a path in the list; the folder Sub takes no place there, so tags
    // count scripts, not menu items.
    EXPECT_EQ(delegate.scriptPaths().size(), 2);

    // A folder that does not exist gives an empty listing, not an error.
    EXPECT_TRUE(QBAppDelegate::listScriptsFolder(dir.filePath(QStringLiteral("missing"))).empty());
}

namespace {

// Counts a folder as one entry plus everything below it, so a folder with two scripts gives 3.
int countEntries(const std::vector<QBAppDelegate::ScriptEntry>& entries)
{
    int n = 0;
    for (const auto& e : entries)
        n += 1 + countEntries(e.children);
    return n;
}

} // namespace

TEST(QBAppDelegateScripts, FolderLinksAreFollowedOnceOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(qmtest::writeFile(dir.filePath(QStringLiteral("Tidy.sh")), "x"));
    ASSERT_TRUE(qmtest::writeFile(dir.filePath(QStringLiteral("Sub/Inner.sh")), "x"));
    // Six links to the folder itself and one from below back up.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(QFile::link(QStringLiteral("."), dir.filePath(QStringLiteral("loop%1").arg(i))));
    // From inside Sub this leads back to the top folder, a loop that shows only after going down
    // one level.
    ASSERT_TRUE(QFile::link(QStringLiteral(".."), dir.filePath(QStringLiteral("Sub/up"))));
    // A second name for a folder that is not a loop lists it once as well.
    ASSERT_TRUE(QFile::link(QStringLiteral("Sub"), dir.filePath(QStringLiteral("Again"))));

    const auto listing = QBAppDelegate::listScriptsFolder(dir.path());
    QStringList top;
    for (const auto& e : listing)
        top << e.name;
    top.sort();
    // Sub or Again: whichever the folder lists first.
    ASSERT_EQ(top.size(), 2) << top.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(top.contains(QStringLiteral("Tidy.sh")));
    // Three entries in all: Tidy.sh, one of Sub and Again, and the Inner.sh inside it. A loop
    // followed even once more would raise the count.
    EXPECT_EQ(countEntries(listing), 3);
}

TEST(QBAppDelegateScripts, AnOverLargeFolderIsCutWithOneLogLine)
{
    QTemporaryDir dir;
    for (int folder = 0; folder < 5; ++folder)
        for (int i = 0; i < 500; ++i)
            ASSERT_TRUE(qmtest::writeFile(dir.filePath(QStringLiteral("F%1/s%2").arg(folder).arg(i)), "x"));
    QStringList lines;
    // The sink writes into a local list, so the previous one is put back right after the listing,
    // before an assertion can leave the test.
    const kit::LogSink previous = kit::setLogSink([&lines](const QString& line) { lines << line; });
    const auto listing = QBAppDelegate::listScriptsFolder(dir.path());
    kit::setLogSink(previous);
    // The tree holds 5 folders with 500 files each, 2505 entries together. The listing stops at
    // 2000, with folders counted as well as files.
    EXPECT_EQ(countEntries(listing), 2000);
    // One line for the whole listing, naming the folder that was asked for, not a line for each
    // entry left out.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().contains(dir.path()));
}

// Whether the Examples folder exists decides, not what is in it, and the result tells whether a
// copy was made. So an emptied folder is left alone, while a removed one is filled again.
TEST(QBAppDelegateScripts, ExamplesAreCopiedOnTheFirstRunOnly)
{
    const QString examples = userScripts() + QStringLiteral("/Examples");
    ASSERT_FALSE(QFileInfo::exists(examples));
    EXPECT_TRUE(QBAppDelegate::copyExampleScriptsIfNeeded());
    const QStringList shipped = QDir(examples).entryList(QDir::Files);
    ASSERT_FALSE(shipped.isEmpty());
    // Shipped examples stay runnable.
    for (const QString& name : shipped)
        EXPECT_TRUE(QFileInfo(examples + QLatin1Char('/') + name).isExecutable()) << name.toStdString();

    // Emptied by the user: stays empty.
    for (const QString& name : shipped)
        ASSERT_TRUE(QFile::remove(examples + QLatin1Char('/') + name));
    EXPECT_FALSE(QBAppDelegate::copyExampleScriptsIfNeeded());
    EXPECT_TRUE(QDir(examples).entryList(QDir::Files).isEmpty());

    // Removed: copied again.
    ASSERT_TRUE(QDir(examples).removeRecursively());
    EXPECT_TRUE(QBAppDelegate::copyExampleScriptsIfNeeded());
    EXPECT_EQ(QDir(examples).entryList(QDir::Files), shipped);
}

TEST(QBAppDelegateScripts, StartUpFillsTheScriptsMenu)
{
    ASSERT_TRUE(makeExecutable(userScripts() + QStringLiteral("/Mine.sh"), "#!/bin/sh\n"));
    // value(0) gives an empty string when there is no system folder, which the next line catches
    // before a path is built from it.
    const QString system = Paths::systemScriptsFolders().value(0);
    ASSERT_FALSE(system.isEmpty());
    ASSERT_TRUE(makeExecutable(system + QStringLiteral("/Shared.sh"), "#!/bin/sh\n"));

    QBAppDelegate delegate;
    delegate.awakeFromNib();
    // awakeFromNib() may return before the script folders are read, so the menu is looked at only
    // once scriptsLoaded() says so.
    ASSERT_TRUE(qmtest::waitUntil([&] { return delegate.scriptsLoaded(); }));
    auto menu = delegate.scriptsMenu();
    QStringList titles;
    for (const auto& item : menu->itemArray())
        titles << item->title();
    // The user's folder first (with the copied examples), then the system's.
    EXPECT_TRUE(titles.contains(QStringLiteral("Examples")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Mine.sh")));
    // Nothing from the user's folder may follow the system's script, so the order of the two
    // folders shows in the last title.
    EXPECT_EQ(titles.last(), QStringLiteral("Shared.sh"));
    EXPECT_TRUE(kit::MainMenu::submenuWithTitle(QStringLiteral("Scripts")));
    EXPECT_TRUE(kit::MainMenu::itemWithAction(QStringLiteral("arrangeInFront:")));
    auto about = kit::MainMenu::itemWithAction(QStringLiteral("doAboutBox:"));
    ASSERT_TRUE(about);
    EXPECT_EQ(about->title(), QStringLiteral("About Quillmark ZARVO Edition"));
    // The credits arrived in the about box.
    EXPECT_TRUE(delegate.aboutBoxCredits()->toPlainText().contains(QStringLiteral("Qt https://www.qt.io")));
}

TEST(QBAppDelegateScripts, ScriptRunsOrOpensWithAModifier)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("Mark.sh"));
    ASSERT_TRUE(makeExecutable(script, "#!/bin/sh\necho ran > marker.txt\n"));
    QBAppDelegate delegate;
    auto menu = Menu::create();
    delegate.addScriptsToMenu(*menu, QBAppDelegate::listScriptsFolder(dir.path()));
    ASSERT_EQ(menu->numberOfItems(), 1);

    OpenedURLs opened;
    // With the alternate key held, the menu command opens the script as a file URL instead of
    // running it.
    setCurrentModifierFlagsForTesting(AlternateKeyMask);
    EXPECT_TRUE(menu->performActionForItemAtIndex(0));
    // nullopt ends the override, while 0 further down is an override of its own that says no key
    // is held.
    setCurrentModifierFlagsForTesting(std::nullopt);
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(script));
    // The script would have written this file, so its absence shows that opening did not also run
    // it.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("marker.txt"))));

    setCurrentModifierFlagsForTesting(0);
    EXPECT_TRUE(menu->performActionForItemAtIndex(0));
    setCurrentModifierFlagsForTesting(std::nullopt);
    // Run in its own folder.
    EXPECT_TRUE(qmtest::waitUntil(
        [&] { return qmtest::readFile(dir.filePath(QStringLiteral("marker.txt"))) == "ran\n"; }, 10000));
    EXPECT_EQ(opened.urls.size(), 1u);
}

// A script runs in a process group of its own; ending the scripts (at quit,
// also before an _exit) ends what it started with it, and reaps the script.
TEST(QBAppDelegateScripts, EndingTheScriptsEndsTheirChildrenToo)
{
    QTemporaryDir dir;
    const QString pids = dir.filePath(QStringLiteral("pids"));
    // The script writes its own process id and that of the background sleep to a temporary name
    // and then renames it, so the test never reads a half-written pids file. The wait keeps the
    // script alive until it is ended from outside.
    ASSERT_TRUE(makeExecutable(dir.filePath(QStringLiteral("Long.sh")),
                               "#!/bin/sh\nsleep 60 &\necho $$ $! > pids.tmp\nmv pids.tmp pids\nwait\n"));
    QBAppDelegate delegate;
    ASSERT_TRUE(delegate.runScript(dir.filePath(QStringLiteral("Long.sh"))));
    ASSERT_TRUE(qmtest::waitUntil([&] { return QFileInfo::exists(pids); }, 10000));
    const QList<QByteArray> both = qmtest::readFile(pids).trimmed().split(' ');
    ASSERT_EQ(both.size(), 2);
    const pid_t script = pid_t(both[0].toInt()), child = pid_t(both[1].toInt());
    ASSERT_GT(script, 0);
    ASSERT_GT(child, 0);
    // The group's id equals the script's process id, so the script leads the group and the sleep
    // it started belongs to it.
    EXPECT_EQ(delegate.scriptProcessGroup(0), qint64(script));
    EXPECT_EQ(::getpgid(child), script);
    // If the group were the test's own, ending it would end the test as well.
    EXPECT_NE(::getpgid(child), ::getpgid(0));
    // Kept for the ways out that end with _exit too.
    EXPECT_EQ(kit::ChildGroups::count(), 1);
    delegate.endScripts();
    // Checked without polling: endScripts() has to be finished with the scripts when it returns.
    EXPECT_EQ(delegate.runningScripts(), 0);
    EXPECT_EQ(kit::ChildGroups::count(), 0);
    // The script was reaped; its child, reparented, is gone.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(script)));
    EXPECT_TRUE(qmtest::waitUntil([&] {
        // In /proc the state letter follows the command name in parentheses, so ") Z " marks a
        // zombie. A file that cannot be opened means that the process is gone.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        // Gone, or a zombie of whoever adopted it.
        return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
    }, 10000)) << "the script's child " << child << " still runs";
}

// The ways out that end with _exit (a logout's deadline, a second signal,
// a tidy cut short) end the scripts' groups without the delegate; a script
// that ends by itself gives its group back.
TEST(QBAppDelegateScripts, TheExitWaysOutEndTheScriptsGroups)
{
    QTemporaryDir dir;
    const QString pids = dir.filePath(QStringLiteral("pids"));
    ASSERT_TRUE(makeExecutable(dir.filePath(QStringLiteral("Long.sh")),
                               "#!/bin/sh\nsleep 60 &\necho $! > pids.tmp\nmv pids.tmp pids\nwait\n"));
    ASSERT_TRUE(makeExecutable(dir.filePath(QStringLiteral("Short.sh")), "#!/bin/sh\nexit 0\n"));
    QBAppDelegate delegate;
    // The short script runs to its end first, so the zero count of groups below shows that a
    // script ending by itself leaves no group behind.
    ASSERT_TRUE(delegate.runScript(dir.filePath(QStringLiteral("Short.sh"))));
    ASSERT_TRUE(qmtest::waitUntil([&] { return delegate.runningScripts() == 0; }, 10000));
    EXPECT_EQ(kit::ChildGroups::count(), 0);
    ASSERT_TRUE(delegate.runScript(dir.filePath(QStringLiteral("Long.sh"))));
    ASSERT_TRUE(qmtest::waitUntil([&] { return QFileInfo::exists(pids); }, 10000));
    const pid_t child = pid_t(qmtest::readFile(pids).trimmed().toInt());
    ASSERT_GT(child, 0);
    // Called without the delegate, as on a way out that does not reach it. It ends the whole
    // group, so the sleep goes together with the script.
    kit::ChildGroups::endAll();
    EXPECT_TRUE(qmtest::waitUntil([&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
    }, 10000)) << "the script's child " << child << " still runs";
    // The script, killed, is reaped and reported as the delegate does.
    EXPECT_TRUE(qmtest::waitUntil([&] { return delegate.runningScripts() == 0; }, 10000));
}

TEST(QBAppDelegateScripts, OnlyExecutableFilesRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(qmtest::writeFile(dir.filePath(QStringLiteral("plain.sh")), "#!/bin/sh\ntouch marker\n"));
    QBAppDelegate delegate;
    // The file has a proper first line but no execute right, and that alone refuses it.
    EXPECT_FALSE(delegate.runScript(dir.filePath(QStringLiteral("plain.sh"))));
    // A folder usually carries the execute right too, so that right by itself is not enough to run
    // a path.
    EXPECT_FALSE(delegate.runScript(dir.path()));
    EXPECT_FALSE(delegate.runScript(dir.filePath(QStringLiteral("missing"))));
    EXPECT_EQ(delegate.runningScripts(), 0);
}

// Runs three scripts in turn through a menu: one that succeeds, one that fails with a status and
// one killed by a signal. The go file holds each script back, so the test can see that the command
// returned first; the sheet is looked for after the script has ended.
TEST(QBAppDelegateScripts, AFailedScriptShowsItsStatusAndErrorsInASheetAndNothingWaitsForIt)
{
    Window window(Rect(0, 0, 400, 300));
    window.makeKeyAndOrderFront();
    // The provider refers to the local window, which is why the delegate's test state is reset
    // before the function ends.
    QBAppDelegate::setSheetWindowProvider([&window] { return &window; });
    QTemporaryDir dir;
    // Each script waits for its go file, which the test writes only after
    // the menu command has returned.
    struct Case {
        const char* name;
        QByteArray body;
        // Whether a sheet is due at all: a script that exits with 0 ends quietly.
        bool sheet;
        const char* status;
    };
    // The second script writes two lines to its error output and exits with 3. The third kills
    // itself with signal 9, so it has no exit status to show and the text says "stopped" instead.
    const Case cases[] = {
        {"Fine.sh", "exit 0\n", false, ""},
        {"Fail.sh", "echo 'no label named Back' >&2\necho 'second line' >&2\nexit 3\n", true, "exit status 3"},
        {"Killed.sh", "kill -9 $$\n", true, "stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString go = dir.filePath(QStringLiteral("go"));
        // A go file left from the round before would let the next script run at once, and the
        // check that it is still running could fail.
        QFile::remove(go);
        ASSERT_TRUE(makeExecutable(dir.filePath(QString::fromLatin1(c.name)),
                                   "#!/bin/sh\nwhile [ ! -e go ]; do sleep 0.02; done\n" + c.body));
        QBAppDelegate delegate;
        auto menu = Menu::create();
        // The entry is made by hand because from the second round on the folder also holds the
        // earlier scripts and a listing would bring them in.
        std::vector<QBAppDelegate::ScriptEntry> entries;
        entries.push_back({QString::fromLatin1(c.name), dir.filePath(QString::fromLatin1(c.name)), false, {}});
        delegate.addScriptsToMenu(*menu, entries);
        setCurrentModifierFlagsForTesting(0);
        EXPECT_TRUE(menu->performActionForItemAtIndex(0));
        setCurrentModifierFlagsForTesting(std::nullopt);
        EXPECT_EQ(delegate.runningScripts(), 1) << "the command returned while the script runs";
        ASSERT_TRUE(qmtest::writeFile(go, ""));
        ASSERT_TRUE(qmtest::waitUntil([&] { return delegate.runningScripts() == 0; }, 10000));
        // Read right after the count has dropped to zero, without another wait, so the sheet has
        // to be attached by then.
        QWidget* sheet = Sheet::attachedSheet(window.widget());
        if (!c.sheet) {
            EXPECT_EQ(sheet, nullptr);
            continue;
        }
        auto* alert = qobject_cast<Alert*>(sheet);
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->messageText().contains(QString::fromLatin1(c.name))) << alert->messageText().toStdString();
        EXPECT_TRUE(alert->informativeText().contains(QString::fromLatin1(c.status)))
            << alert->informativeText().toStdString();
        if (QByteArray(c.name) == "Fail.sh") {
            EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("no label named Back\nsecond line")));
        }
        Sheet::endSheet(sheet, NSAlertDefaultReturn);
        // The old sheet must be gone before the next round, or attachedSheet() would find it there
        // in place of the new one.
        ASSERT_TRUE(qmtest::waitUntil([&] { return !Sheet::attachedSheet(window.widget()); }));
    }
    QBAppDelegate::resetForTesting();
}

// The error output is cut at 8 lines or 600 characters, and an ellipsis marks the cut. Of 20 lines
// the first 8 stay, and of 2000 characters in one line the first 600. Empty output, or line breaks
// alone, leaves just the status sentence without the heading.
TEST(QBAppDelegateScripts, TheSheetShowsTheStartOfTheErrorOutput)
{
    const QString status = QStringLiteral("It ended with exit status 1.");
    QByteArray many;
    for (int i = 1; i <= 20; ++i)
        many += "line " + QByteArray::number(i) + "\n";
    const struct {
        QByteArray output;
        QString expected;
    } cases[] = {
        {"", status},
        {"\n\n", status},
        {"bad\n", status + QStringLiteral("\n\nIts error output began:\nbad")},
        {many, status + QStringLiteral("\n\nIts error output began:\nline 1\nline 2\nline 3\nline 4\nline 5\n"
                                       "line 6\nline 7\nline 8…")},
        {QByteArray(2000, 'x'), status + QStringLiteral("\n\nIts error output began:\n") + QString(600, QLatin1Char('x'))
                                    + QStringLiteral("…")},
    };
    // The message shows only the first 40 characters of the output, so a failure in the long case
    // stays readable.
    for (const auto& c : cases)
        EXPECT_EQ(QBAppDelegate::scriptFailureText(status, c.output), c.expected) << c.output.left(40).toStdString();
}

TEST(QBAppDelegate, SupportMailFollowsTheColonRule)
{
    // This build's table has no address: a mail without one, with the subject.
    EXPECT_EQ(QBAppDelegate::supportURL().toString(),
              QStringLiteral("mailto:?subject=quillmark product support"));
}

TEST(QBAppDelegate, ReadMeAndLicenceOpenShippedFiles)
{
    OpenedURLs opened;
    QBAppDelegate delegate;
    delegate.doReadMe({});
    delegate.doLicenseAgreement({});
    // Each command opens one URL, in the order of the calls. The files must also exist, since the
    // recording handler would accept a path to nothing.
    ASSERT_EQ(opened.urls.size(), 2u);
    EXPECT_TRUE(opened.urls[0].toLocalFile().endsWith(QStringLiteral("/Read Me.html")));
    EXPECT_TRUE(opened.urls[1].toLocalFile().endsWith(QStringLiteral("/License Agreement.txt")));
    for (const QUrl& u : opened.urls)
        EXPECT_TRUE(QFileInfo::exists(u.toLocalFile())) << u.toString().toStdString();
}

namespace {

// Gives the announcement a key window to hang its sheet on and a delegate that starts with neither
// packs nor a finished check. A test supplies both in the order it wants.
struct Announcement : ::testing::Test {
    void SetUp() override
    {
        window = std::make_unique<Window>(Rect(0, 0, 400, 300));
        window->makeKeyAndOrderFront();
        QBAppDelegate::setSheetWindowProvider([this] { return window.get(); });
        delegate = std::make_unique<QBAppDelegate>();
    }
    void TearDown() override
    {
        // A sheet still open is ended as Later, the answer that leaves the stored list alone, and
        // before the delegate and the window go away.
        if (Sheet::isSheet(QBNagPanel::panel()))
            Sheet::endSheet(QBNagPanel::panel(), QBNagPanel::kLaterReturn);
        delegate.reset();
        QBNagPanel::resetForTesting();
        QBAppDelegate::resetForTesting();
    }
    // The identifiers already seen are kept as one text with commas, such as "9,12".
    static void setSeen(const QString& seen)
    {
        Defaults::standard()->setObject(seen, QString::fromLatin1(QBTemplateCategoriesSeenPrefKey));
    }
    static QString seen() { return Defaults::standard()->stringForKey(QString::fromLatin1(QBTemplateCategoriesSeenPrefKey)); }
    // Compares with the panel itself, so another sheet on the window does not count as the
    // announcement.
    bool sheetShown() const { return Sheet::attachedSheet(window->widget()) == QBNagPanel::panel(); }

    std::unique_ptr<Window> window;
    std::unique_ptr<QBAppDelegate> delegate;
};

} // namespace

TEST_F(Announcement, PacksBeforeTheCheckShowOnceTheCheckEnds)
{
    setSeen(QStringLiteral("12"));
    // Of the packs 12 and 9 only 9 is missing from the stored "12", so it is the first new one.
    // The sheet still waits, because the check has not ended.
    delegate->advertiseTemplatePacks({12, 9});
    EXPECT_FALSE(sheetShown());
    EXPECT_EQ(delegate->figureFirstNewTemplatePackIDFromOld(), 9);
    delegate->pollwiseComplete();
    EXPECT_TRUE(sheetShown());
    // One sheet, however often the list comes again.
    delegate->advertiseTemplatePacks({12, 9});
    // The panel is already attached, and the repeated list must not put a second sheet in the
    // queue behind it.
    EXPECT_EQ(Sheet::queuedSheetCount(window->widget()), 0);
}

TEST_F(Announcement, CheckBeforePacksShowsWhenThePacksArrive)
{
    delegate->pollwiseComplete();
    EXPECT_FALSE(sheetShown());
    // The end of the check is remembered, so the packs that come afterwards bring up the sheet by
    // themselves.
    EXPECT_TRUE(delegate->displayTemplatePack());
    delegate->advertiseTemplatePacks({3});
    EXPECT_TRUE(sheetShown());
}

TEST_F(Announcement, NothingNewNoSheet)
{
    setSeen(QStringLiteral("9,12"));
    delegate->pollwiseComplete();
    // The list comes as 12, 9 and the stored text is "9,12": the comparison goes by the
    // identifiers, not by their order.
    delegate->advertiseTemplatePacks({12, 9});
    EXPECT_FALSE(sheetShown());
}

TEST_F(Announcement, IdentifiersSortAsText)
{
    // "1" comes before "9" as a character, so 10 and 12 sort ahead of 9. The same order appears in
    // the stored text "12,9" of the next test.
    EXPECT_EQ(QBAppDelegate::sortedPackIDs({"9", "12", "10"}), QStringList({"10", "12", "9"}));
}

TEST_F(Announcement, LaterStoresNothingOkAndCancelStoreTheList)
{
    struct Case { int code; QString stored; };
    // Later leaves the stored "12" as it was, so pack 9 still counts as new. Cancel and OK both
    // store the full list, in text order although it was given as 9, 12.
    for (const Case& c : {Case{QBNagPanel::kLaterReturn, QStringLiteral("12")},
                          Case{QBNagPanel::kCancelReturn, QStringLiteral("12,9")},
                          Case{QBNagPanel::kOKReturn, QStringLiteral("12,9")}}) {
        setSeen(QStringLiteral("12"));
        // A new delegate for each answer, so that no finished check or pack list is carried over
        // from the round before.
        auto d = std::make_unique<QBAppDelegate>();
        d->pollwiseComplete();
        d->advertiseTemplatePacks({9, 12});
        ASSERT_TRUE(sheetShown()) << c.code;
        QBNagPanel::panel()->done(c.code);
        EXPECT_FALSE(sheetShown());
        EXPECT_EQ(seen(), c.stored) << c.code;
    }
}

TEST_F(Announcement, PackListNotificationReachesTheDelegate)
{
    // Runs before the notification is posted, because here the list has to arrive through the
    // notification center and not by a direct call.
    delegate->awakeFromNib();
    delegate->pollwiseComplete();
    // The identifier is posted as a number and comes out of templatePackData() as the text "5".
    QVariantList ids{QVariant(5)};
    NotificationCenter::defaultCenter().postNotification(
        QString::fromLatin1(QBTemplateFunctionViewInterface::QBTemplateFunctionViewTemplatePacks), nullptr,
        {{QString::fromLatin1(QBTemplateFunctionViewInterface::kTemplatePacksCategoryIDsKey), ids}});
    EXPECT_TRUE(qmtest::waitUntil([&] { return sheetShown(); }));
    EXPECT_EQ(delegate->templatePackData(), QStringList({"5"}));
}

TEST(QBAppDelegate, TheShippedSettingsHoldFromTheFirstStart)
{
    qmtest::TempTree tree;
    tree.activate();
    QTemporaryDir bundle;
    const QString domain = QStringLiteral("org.quillmark.firststart");
    ASSERT_TRUE(kit::PropertyList::writeFile(bundle.filePath("Info.plist"), QVariantMap{{"CFBundleIdentifier", domain}}));
    // The shipped values sit one level down, under the same domain name that Info.plist gives as
    // the bundle's identifier.
    ASSERT_TRUE(kit::PropertyList::writeFile(
        bundle.filePath("quillmarkPrefsDefaults.plist"),
        QVariantMap{{domain, QVariantMap{{"checkforupdates", true}, {"checkfrequency", 7}, {"gridlineEvery", 18.0}}}}));
    // The bundle is put in place before the standard settings are reset, so that they are built
    // again for its domain.
    kit::Bundle::setMainBundle(kit::Bundle::bundleWithPath(bundle.path()));
    kit::Defaults::resetStandard();
    {
        // Stands for a choice made in an earlier run: a separate object writes 9 to the settings
        // file, and the reset after it makes the standard settings start afresh.
        kit::Defaults user(domain);
        user.setFloat(9, QStringLiteral("gridlineEvery"));
        ASSERT_TRUE(user.synchronize());
    }
    kit::Defaults::resetStandard();
    // Shows that the shipped value is not there beforehand, so the launch step below must be what
    // brings it in.
    ASSERT_FALSE(Defaults::standard()->objectForKey(QStringLiteral("checkforupdates")).isValid());
    {
        QBAppDelegate delegate;
        delegate.applicationWillFinishLaunching();
        // No preference pane was opened: the version check sees the shipped
        // values; what the user chose stays.
        EXPECT_TRUE(Defaults::standard()->boolForKey(QStringLiteral("checkforupdates")));
        EXPECT_EQ(Defaults::standard()->integerForKey(QStringLiteral("checkfrequency")), 7);
        // The shipped file says 18 and the user's file 9; 9 wins, so shipped values only fill in
        // what is not set.
        EXPECT_FLOAT_EQ(Defaults::standard()->floatForKey(QStringLiteral("gridlineEvery")), 9);
    }
    // The main bundle points into a temporary folder that is about to go, so it is taken away
    // first and the settings are then reset without it.
    kit::Bundle::setMainBundle(nullptr);
    kit::Defaults::resetStandard();
}
