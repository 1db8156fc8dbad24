// The member store: the same cases over the in-memory store and a folder
// store, two accounts sharing one folder, writes killed midway, hostile
// names, and subscriptions that see changes.
#include "kit/dotmac/Account.h"
#include "kit/dotmac/FolderStore.h"
#include "kit/dotmac/MemoryStore.h"
#include "kit/dotmac/Subscription.h"
#include "kit/foundation/PropertyList.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace qmtest;
using namespace kit::dotmac;

namespace {

enum class Kind { Memory, Folder };

// Each case runs once for every Kind with a store of its own, so cases may all use the owner "ada"
// and the topic "t" without meeting each other's messages.
class StoreTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        tree.activate();
        if (GetParam() == Kind::Memory)
            store = std::make_shared<MemoryStore>();
        else
            store = std::make_shared<FolderStore>(tree.path("store"));
    }
    // Sets the title property to the message string, so that a test can compare both after reading
    // back. The ID and expiry stay unset here: publish writes the ID into the object it is given,
    // which is why callers keep the message in a variable.
    Message message(const QString& string, const QByteArray& payload = "bytes")
    {
        Message m;
        m.messageString = string;
        m.properties = {{"title", string}};
        m.payloadType = "previewData";
        m.payload = payload;
        return m;
    }
    // A refused read and an empty topic both give an empty list. A case that expects a refusal
    // must therefore pass r and check the Result as well.
    std::vector<Message> read(const QString& owner, const QString& topic, const QString& reader, Result* r = nullptr)
    {
        std::vector<Message> out;
        const Result result = store->messages(owner, topic, reader, &out);
        if (r)
            *r = result;
        return out;
    }

    TempTree tree;
    // Declared after tree, so it is destroyed first: members go in reverse order, and the folder
    // store is let go before the temporary tree it lies in.
    std::shared_ptr<Store> store;
};

TEST_P(StoreTest, TopicsAreMadeOnceAndMessagesArePublishedInOrder)
{
    EXPECT_EQ(store->createTopic("ada", "t"), kSuccess);
    EXPECT_EQ(store->createTopic("ada", "t"), kAlreadyThere);
    EXPECT_TRUE(store->topicExists("ada", "t"));
    Message a = message("A"), b = message("B");
    EXPECT_EQ(store->publish("ada", "t", a), kSuccess);
    EXPECT_EQ(store->publish("ada", "t", b), kSuccess);
    EXPECT_FALSE(a.messageID.isEmpty());
    EXPECT_NE(a.messageID, b.messageID);
    // The same string again is already there, with its ID.
    Message again = message("A");
    EXPECT_EQ(store->publish("ada", "t", again), kAlreadyThere);
    // publish overwrites the caller's ID even when it adds nothing, so a client that repeats
    // itself learns the ID of the message already there.
    EXPECT_EQ(again.messageID, a.messageID);
    const auto all = read("ada", "t", "ada");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].messageString, "A");
    EXPECT_EQ(all[1].messageString, "B");
    EXPECT_EQ(all[0].payload, "bytes");
    EXPECT_EQ(all[0].properties.value("title"), "A");
    EXPECT_EQ(store->removeMessage("ada", "t", a.messageID), kSuccess);
    EXPECT_EQ(read("ada", "t", "ada").size(), 1u);
    // Message B is still inside: a topic need not be emptied before it is removed.
    EXPECT_EQ(store->removeTopic("ada", "t"), kSuccess);
    EXPECT_FALSE(store->topicExists("ada", "t"));
    Message late = message("C");
    EXPECT_EQ(store->publish("ada", "t", late), kNotFound);
}

TEST_P(StoreTest, OnlyTheOwnerAndReadersMayRead)
{
    store->createTopic("ada", "t");
    Message m = message("A");
    store->publish("ada", "t", m);
    Result r = kSuccess;
    EXPECT_TRUE(read("ada", "t", "bob", &r).empty());
    EXPECT_EQ(r, kNotPermitted);
    // Names that cannot be readers, here the empty one and the path, are dropped from the list;
    // the call still succeeds and bob is let in.
    EXPECT_EQ(store->setReadAccess("ada", "t", {"bob", "", "../x"}, true), kSuccess);
    EXPECT_EQ(store->readers("ada", "t"), QStringList{"bob"});
    EXPECT_EQ(read("ada", "t", "bob", &r).size(), 1u);
    store->setReadAccess("ada", "t", {"bob"}, false);
    EXPECT_TRUE(read("ada", "t", "bob", &r).empty());
    EXPECT_EQ(r, kNotPermitted);
}

TEST_P(StoreTest, ExpiredMessagesAreGoneAndRenewingKeepsThem)
{
    store->createTopic("ada", "t");
    Message old = message("old"), kept = message("kept");
    // Already a second past when published, so the case needs no waiting.
    old.expiry = QDateTime::currentDateTimeUtc().addSecs(-1);
    store->publish("ada", "t", old);
    store->publish("ada", "t", kept);
    const auto live = read("ada", "t", "ada");
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].messageString, "kept");
    // 2592000 seconds are 30 days (30 x 86400). The check below asks for more than 29, which
    // leaves a day of slack for the time the test itself takes.
    EXPECT_EQ(store->renew("ada", "t", kept.messageID, 2592000), kSuccess);
    const auto renewed = read("ada", "t", "ada");
    ASSERT_EQ(renewed.size(), 1u);
    EXPECT_GT(renewed[0].expiry, QDateTime::currentDateTimeUtc().addDays(29));
    // Well formed as an ID but given to no message here, so the answer is kNotFound and not a
    // complaint about the name.
    EXPECT_EQ(store->renew("ada", "t", "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B", 10), kNotFound);
    // An expired one may be published again under its string.
    Message back = message("old");
    EXPECT_EQ(store->publish("ada", "t", back), kSuccess);
}

TEST_P(StoreTest, RenewingMovesTheExpiryAloneAndListingsLeaveOutPayloads)
{
    store->createTopic("ada", "t");
    store->setReadAccess("ada", "t", {"bob"}, true);
    Message m = message("A", QByteArray(5000, 'p'));
    // One day only, so an expiry more than 29 days away further down can come from the renewal
    // alone.
    m.expiry = QDateTime::currentDateTimeUtc().addDays(1);
    ASSERT_EQ(store->publish("ada", "t", m), kSuccess);
    // Taken after access was given and the message published, so renewing is the one change
    // between the two stamps compared.
    const QByteArray stamp = store->topicStamp("ada", "t");
    ASSERT_EQ(store->renew("ada", "t", m.messageID, 2592000), kSuccess);
    EXPECT_EQ(store->topicStamp("ada", "t"), stamp) << "subscribers would fetch it again";
    std::vector<Message> listed;
    ASSERT_EQ(store->headers("ada", "t", "bob", &listed), kSuccess);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].messageString, "A");
    EXPECT_EQ(listed[0].properties.value("title"), "A");
    EXPECT_TRUE(listed[0].payload.isEmpty());
    EXPECT_GT(listed[0].expiry, QDateTime::currentDateTimeUtc().addDays(29));
    Message one;
    ASSERT_EQ(store->message("ada", "t", "bob", m.messageID, &one), kSuccess);
    EXPECT_EQ(one.payload, m.payload);
    EXPECT_EQ(one.properties.value("title"), "A");
    EXPECT_GT(one.expiry, QDateTime::currentDateTimeUtc().addDays(29));
    EXPECT_EQ(store->message("ada", "t", "carl", m.messageID, &one), kNotPermitted);
    EXPECT_EQ(store->message("ada", "t", "bob", "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B", &one), kNotFound);
    // Giving access again to whom has it changes nothing; a new message
    // changes the stamp.
    store->setReadAccess("ada", "t", {"bob"}, true);
    EXPECT_EQ(store->topicStamp("ada", "t"), stamp);
    Message b = message("B");
    store->publish("ada", "t", b);
    EXPECT_NE(store->topicStamp("ada", "t"), stamp);
}

TEST_P(StoreTest, HostileNamesAreRefused)
{
    // Each name is tried as owner and as topic. The list covers null and blank names, the two dot
    // names, both kinds of slash, a leading dot, and 300 characters, more than the 255 bytes
    // common file systems allow in one name. The in-memory store must refuse the same names, so
    // that the two stay interchangeable.
    for (const QString& name : {QString(), QStringLiteral(" "), QStringLiteral(".."), QStringLiteral("."),
                                QStringLiteral("a/b"), QStringLiteral("../up"), QStringLiteral(".hidden"),
                                QStringLiteral("a\\b"), QString(300, QLatin1Char('x'))}) {
        EXPECT_EQ(store->createTopic(name, "t"), kInvalidName) << qPrintable(name);
        EXPECT_EQ(store->createTopic("ada", name), kInvalidName) << qPrintable(name);
    }
    // Taken as an owner, "../up" joined to the store folder would land beside it, at this very
    // path. The in-memory store has no folder to look at.
    if (GetParam() == Kind::Folder)
        EXPECT_FALSE(QFileInfo::exists(tree.path("up")));
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values(Kind::Memory, Kind::Folder),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::Memory ? "InMemory" : "InFolder";
                         });

// No store is made ready here: each case that needs one opens its own FolderStore on
// tree.path("shared"), since some need two on one folder or a tree laid out beforehand.
class FolderStoreTest : public ::testing::Test {
protected:
    void SetUp() override { tree.activate(); }
    // Ada's topic "t" with its header folder a link elsewhere, and one
    // message published there.
    Message publishBesideALinkedHeaderFolder(FolderStore& store)
    {
        // The topic comes first, for its folder must exist to hold the link, and the link must
        // stand before publish so that the store meets it on its first write. The checks are
        // EXPECT because ASSERT cannot be used in a function that returns a value; callers test
        // HasFailure() instead.
        store.createTopic("ada", "t");
        EXPECT_TRUE(QDir().mkpath(tree.path("elsewhere")));
        EXPECT_TRUE(QFile::link(tree.path("elsewhere"), tree.path("shared/ada/t/.headers")));
        Message m;
        m.messageString = "x";
        m.payload = "p";
        EXPECT_EQ(store.publish("ada", "t", m), kSuccess);
        return m;
    }
    TempTree tree;
};

TEST_F(FolderStoreTest, TwoAccountsShareOneFolder)
{
    // Two objects stand for two accounts' programs. They are given nothing in common but the path,
    // so what bob reads must have gone through the disk.
    FolderStore ada(tree.path("shared")), bob(tree.path("shared"));
    ASSERT_EQ(ada.createTopic("ada", "previews"), kSuccess);
    Message m;
    m.messageString = "T1";
    m.payload = QByteArray(100000, 'p');
    ASSERT_EQ(ada.publish("ada", "previews", m), kSuccess);
    ada.setReadAccess("ada", "previews", {"bob"}, true);
    std::vector<Message> seen;
    ASSERT_EQ(bob.messages("ada", "previews", "bob", &seen), kSuccess);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].payload, m.payload);
    EXPECT_EQ(seen[0].messageID, m.messageID);
    // Files others must write are group-writable, never world-writable.
    const QFile::Permissions p = QFileInfo(tree.path("shared/ada/previews/" + m.messageID + ".message")).permissions();
    EXPECT_TRUE(p & QFile::WriteGroup);
    EXPECT_FALSE(p & QFile::WriteOther);
}

TEST_F(FolderStoreTest, AKilledWriteLeavesNoPartialMessage)
{
    FolderStore store(tree.path("shared"));
    store.createTopic("ada", "t");
    Message good;
    good.messageString = "good";
    good.payload = "ok";
    store.publish("ada", "t", good);
    const QString folder = tree.path("shared/ada/t");
    // What a writer killed midway leaves: its temporary file, and a
    // message file cut short (as a foreign tool might leave it).
    const QByteArray whole =
        kit::PropertyList::toData(QVariantMap{{"id", "x"}}, kit::PlistFormat::Binary).value();
    // Three files to be skipped, each for another reason: a temporary name, a proper ID over cut
    // content, and a readable list under a name that is no ID. The first 12 bytes of a binary
    // property list still hold its 8-byte "bplist00" mark but not the trailer at its end, without
    // which it cannot be parsed.
    ASSERT_TRUE(writeFile(folder + "/.tmp-0F8E1C2A.message", whole.left(10)));
    ASSERT_TRUE(writeFile(folder + "/1B8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B.message", whole.left(12)));
    ASSERT_TRUE(writeFile(folder + "/not-an-id.message", whole));
    std::vector<Message> seen;
    ASSERT_EQ(store.messages("ada", "t", "ada", &seen), kSuccess);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].messageString, "good");
}

// What copies that know no header files write and read.
TEST_F(FolderStoreTest, MessagesWithoutHeadersAreReadOnceAndRenewalsStayVisibleToOlderCopies)
{
    FolderStore store(tree.path("shared"));
    store.createTopic("ada", "t");
    Message m;
    m.messageString = "old";
    m.payload = QByteArray(100000, 'p');
    m.expiry = QDateTime::currentDateTimeUtc().addDays(7);
    ASSERT_EQ(store.publish("ada", "t", m), kSuccess);
    EXPECT_EQ(store.counts().messageReads, 0);
    const QString folder = tree.path("shared/ada/t");
    const QString file = folder + "/" + m.messageID + ".message";
    // As a copy without headers left it.
    ASSERT_TRUE(QDir(folder + "/.headers").removeRecursively());
    // A second object has no memory of the publish above, and its counts start at zero.
    FolderStore fresh(tree.path("shared"));
    std::vector<Message> listed;
    ASSERT_EQ(fresh.headers("ada", "t", "ada", &listed), kSuccess);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].messageString, "old");
    fresh.headers("ada", "t", "ada", &listed);
    EXPECT_EQ(fresh.counts().messageReads, 1) << "read whole once, then known";
    // Renewed to 30 days with 7 left: the message file itself says so, for
    // copies that read only message files.
    ASSERT_EQ(fresh.renew("ada", "t", m.messageID, 2592000), kSuccess);
    EXPECT_EQ(fresh.counts().messageWrites, 1);
    const QVariantMap onDisk = kit::PropertyList::readFile(file, nullptr, 1 << 20)->toMap();
    EXPECT_GT(onDisk.value("expiry").toDateTime(), QDateTime::currentDateTimeUtc().addDays(29));
    EXPECT_EQ(onDisk.value("payload").toByteArray(), m.payload);
    // With most of its time left, a renewal writes the header alone.
    ASSERT_EQ(fresh.renew("ada", "t", m.messageID, 2592000), kSuccess);
    EXPECT_EQ(fresh.counts().messageWrites, 1);
    // Such a copy renews by rewriting the message: its expiry counts, though
    // the header is older.
    QVariantMap rewritten = onDisk;
    // Further off than the 30 days of the renewals, so the listing cannot match by using the older
    // expiry.
    const QDateTime later = QDateTime::currentDateTimeUtc().addDays(60);
    rewritten.insert("expiry", later);
    ASSERT_TRUE(kit::PropertyList::writeFile(file, rewritten, kit::PlistFormat::Binary));
    QFile touched(file);
    ASSERT_TRUE(touched.open(QIODevice::ReadOnly));
    // Five seconds ahead makes the message file plainly newer than its header, however coarse the
    // file clock. Qt sets the time through an open file, hence the open above.
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    touched.close();
    fresh.headers("ada", "t", "ada", &listed);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].expiry.toSecsSinceEpoch(), later.toSecsSinceEpoch());
}

TEST_F(FolderStoreTest, ALinkedHeaderFolderIsNeitherWrittenNorRead)
{
    FolderStore store(tree.path("shared"));
    const Message m = publishBesideALinkedHeaderFolder(store);
    ASSERT_FALSE(HasFailure());
    // With no header folder to use, the renewal has to go into the message file itself.
    ASSERT_EQ(store.renew("ada", "t", m.messageID, 2592000), kSuccess);
    EXPECT_TRUE(QDir(tree.path("elsewhere")).isEmpty());
    std::vector<Message> listed;
    ASSERT_EQ(store.headers("ada", "t", "ada", &listed), kSuccess);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_GT(listed[0].expiry, QDateTime::currentDateTimeUtc().addDays(29));
}

TEST_F(FolderStoreTest, ARewriteWithinOneFileClockTickIsSeen)
{
    // A coarse file clock gives a rewrite of the same size the same time: the
    // listing must still see the new expiry.
    FolderStore store(tree.path("shared"));
    // The linked header folder is wanted here: it makes renew rewrite the message file, the only
    // place left for the expiry.
    const Message m = publishBesideALinkedHeaderFolder(store);
    ASSERT_FALSE(HasFailure());
    std::vector<Message> listed;
    // Lets the store learn the message with its old expiry, so the second listing could be
    // answered from memory.
    ASSERT_EQ(store.headers("ada", "t", "ada", &listed), kSuccess);
    ASSERT_EQ(listed.size(), 1u);
    const QString file = tree.path("shared/ada/t/") + m.messageID + FolderStore::kMessageExtension;
    const QFileInfo before(file);
    ASSERT_TRUE(before.isFile()) << file.toStdString();
    ASSERT_EQ(store.renew("ada", "t", m.messageID, 2592000), kSuccess);
    // The size must match for the case to mean anything: with the old time also put back below,
    // neither size nor time betrays the rewrite.
    ASSERT_EQ(QFileInfo(file).size(), before.size());
    QFile touched(file);
    ASSERT_TRUE(touched.open(QIODevice::ReadOnly));
    ASSERT_TRUE(touched.setFileTime(before.lastModified(), QFileDevice::FileModificationTime));
    touched.close();
    ASSERT_EQ(store.headers("ada", "t", "ada", &listed), kSuccess);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_GT(listed[0].expiry, QDateTime::currentDateTimeUtc().addDays(29));
}

TEST_F(FolderStoreTest, ALinkedTopicFolderIsNotFollowed)
{
    ASSERT_TRUE(QDir().mkpath(tree.path("shared/ada")));
    ASSERT_TRUE(QDir().mkpath(tree.path("elsewhere")));
    ASSERT_TRUE(QFile::link(tree.path("elsewhere"), tree.path("shared/ada/t")));
    FolderStore store(tree.path("shared"));
    // A plain check for a folder would follow the link and say yes.
    EXPECT_FALSE(store.topicExists("ada", "t"));
}

TEST_F(FolderStoreTest, SubscriptionsSeeChangesOfTheirTopics)
{
    auto store = std::make_shared<FolderStore>(tree.path("shared"));
    store->createTopic("ada", "t");
    store->createTopic("ada", "other");
    QList<Subscription::Topic> changed;
    // The callback writes to changed by reference, so changed is declared first and outlives the
    // subscription.
    Subscription subscription(store, [&](const QList<Subscription::Topic>& t) { changed += t; }, 100);
    subscription.subscribe("ada", "t");
    Message m;
    m.messageString = "x";
    store->publish("ada", "other", m);
    // The condition never holds, so this waits its full time and gives a wrong report the chance
    // to arrive.
    waitUntil([] { return false; }, 250);
    EXPECT_TRUE(changed.isEmpty());
    store->publish("ada", "t", m);
    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); }, 3000));
    EXPECT_EQ(changed.first(), Subscription::Topic("ada", "t"));
    subscription.unsubscribe("ada", "t");
    changed.clear();
    Message n;
    n.messageString = "y";
    store->publish("ada", "t", n);
    waitUntil([] { return false; }, 250);
    EXPECT_TRUE(changed.isEmpty());
}

TEST_F(FolderStoreTest, TheAccountIsPrivateAndValidated)
{
    // A domain of the test's own, which also names the settings file checked below, under the
    // tree's configHome.
    Account::setSettingsDomain("org.quillmark.test.dotmac");
    EXPECT_FALSE(Account::load());
    // A member name that leads out of the store folder must not be saved at all. The relative
    // store folder below is invalid too, since its meaning would change with the working folder.
    Account bad{"../ada", tree.path("shared")};
    EXPECT_FALSE(bad.save());
    Account relative{"ada", "shared"};
    EXPECT_FALSE(relative.isValid());
    Account good{"ada", tree.path("shared")};
    ASSERT_TRUE(good.save());
    const auto loaded = Account::load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->memberName, "ada");
    EXPECT_EQ(loaded->storeFolder, tree.path("shared"));
    const QFile::Permissions p = QFileInfo(tree.configHome() + "/org.quillmark.test.dotmac.plist").permissions();
    EXPECT_FALSE(p & (QFile::ReadGroup | QFile::ReadOther));
    Account::clear();
    EXPECT_FALSE(Account::load());
}

} // namespace
