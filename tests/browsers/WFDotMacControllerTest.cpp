// Publishing and receiving through the member store: the in-memory store for
// the publishing rules, two accounts over one folder store for the way
// templates travel, the Templates panel on the main thread, and a missing
// account.
#include "BrowsersFixture.h"

#include "browsers/QBTemplateFunctionView.h"
#include "browsers/QBTemplateView.h"
#include "browsers/WFDotMacController.h"
#include "common/WFQuillmarkPrefs.h"
#include "kit/dotmac/Account.h"
#include "kit/dotmac/FolderStore.h"
#include "kit/dotmac/MemoryStore.h"
#include "kit/dotmac/Subscription.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/UserAccount.h"
#include "kit/ui/Alert.h"
#include "kit/ui/OpenPanel.h"
#include "kit/ui/PopUpButton.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <mutex>

using namespace qmtest;
using kit::dotmac::Message;

namespace {

// Both topic names are converted once to QString, the type that the store calls and the path
// helpers below take.
const QString kPreview = QLatin1String(WFDotMacController::WFDotMacPreviewTopic);
const QString kFull = QLatin1String(WFDotMacController::WFDotMacTemplateTopic);

// Sets up one memory store with a controller for "ada" over it. Tests change the template lists or
// the member lists, start a pass on a controller, wait until it is idle and then look at the store
// or the panel. The controllers read the fixture's lists by reference, so a change to a list
// counts from the next pass on.
class DotMacTest : public BrowsersTest {
protected:
    void SetUp() override
    {
        BrowsersTest::SetUp();
        // Set before the first controller exists, so that the accounts some tests save and clear
        // stay within a settings domain of the tests' own.
        kit::dotmac::Account::setSettingsDomain("org.quillmark.test.dotmac");
        store = std::make_shared<kit::dotmac::MemoryStore>();
        ada = makeController(store, "ada", adaTemplates);
    }
    void TearDown() override
    {
        // Waits for all controllers before the first one is destroyed, because their work may
        // still call the providers and use the shared store. The controllers then go before the
        // panel host, and the base fixture is taken down last.
        for (auto& c : controllers)
            c->waitUntilIdle();
        controllers.clear();
        host.reset();
        BrowsersTest::TearDown();
    }
    // Returns a plain pointer that stays valid until TearDown; the vector owns the controller, and
    // its growth moves only the unique_ptr. The list is kept by reference, so pass a fixture
    // member and not a local of the test.
    WFDotMacController* makeController(std::shared_ptr<kit::dotmac::Store> s, const QString& member,
                                       std::vector<std::shared_ptr<QBDesignTemplate>>& templates)
    {
        auto c = std::make_unique<WFDotMacController>();
        c->setStoreForTesting(std::move(s), member);
        // Each call copies the list as it stands at that moment, so templates added or removed
        // between passes are seen without telling the controller.
        c->setTemplatesProviderForTesting([&templates] { return templates; });
        controllers.push_back(std::move(c));
        return controllers.back().get();
    }
    // The title is also the package's file name under "mine", so two templates with the same title
    // in one test would share a package.
    std::shared_ptr<QBDesignTemplate> addTemplate(std::vector<std::shared_ptr<QBDesignTemplate>>& list,
                                                  const QString& title)
    {
        const QString path = tree.path(QStringLiteral("mine/%1.qmkt").arg(title));
        savePackage(path, title);
        auto t = QBDesignTemplate::designTemplateProxyFromFile(path, nullptr);
        EXPECT_TRUE(t);
        list.push_back(t);
        return t;
    }
    // Reads as the owner, so access lists play no part. It asks the fixture's memory store; tests
    // over a folder store have to ask that store themselves. The result code is dropped, so a
    // topic that is gone simply shows up as an empty list.
    std::vector<Message> messages(const QString& owner, const QString& topic)
    {
        std::vector<Message> out;
        store->messages(owner, topic, owner, &out);
        return out;
    }
    // Calling this again without switching off first runs another full pass, which is how the
    // tests renew, add and remove messages.
    void publish(WFDotMacController* c)
    {
        c->publishToggled(true);
        c->waitUntilIdle();
    }
    // The empty server reply and the switched-off lookup must be in place before the host builds
    // the panel, so that shared templates from elsewhere do not mix with the entries under test.
    void makePanel()
    {
        server.route("/cgi-bin/category2.pl", Reply(200, ""));
        kit::Defaults::standard()->setBool(false, WFQuillmarkPrefsLookForShared);
        host.make();
        panel = host.panel.get();
    }
    // Gives null when there is no panel yet or no such title, so it can be polled while an entry
    // is still on its way. The position in the pop-up is used as the category number, which holds
    // only while both keep the same order.
    std::shared_ptr<QBTemplateCategory> entry(const QString& title)
    {
        const int index = panel ? panel->categories()->indexOfItemWithTitle(title) : -1;
        return index < 0 ? nullptr : QBTemplateCategory::categoryNo(index);
    }

    // Held by its base type because controllers take any store; a test that needs to age messages
    // casts it back to the memory store.
    std::shared_ptr<kit::dotmac::Store> store;
    std::vector<std::unique_ptr<WFDotMacController>> controllers;
    WFDotMacController* ada = nullptr;
    // Declared after the controllers and therefore destroyed before them. This is fine only
    // because TearDown has already emptied the controller list.
    std::vector<std::shared_ptr<QBDesignTemplate>> adaTemplates, bobTemplates;
    TemplatesPanelHost host;
    // Belongs to the host and stays null until makePanel runs.
    QBTemplateFunctionView* panel = nullptr;
};

TEST_F(DotMacTest, EachTemplateGetsAPairAndPublishingAgainOnlyRenewsBoth)
{
    addTemplate(adaTemplates, "One");
    addTemplate(adaTemplates, "Two");
    publish(ada);
    const auto previews = messages("ada", kPreview);
    const auto full = messages("ada", kFull);
    ASSERT_EQ(previews.size(), 2u);
    ASSERT_EQ(full.size(), 2u);
    // Compares by index, so it also expects the store to return messages in the order of the
    // template list.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(previews[i].messageString, adaTemplates[i]->uuid().uuidString());
        EXPECT_EQ(previews[i].payloadType, "previewData");
        EXPECT_EQ(previews[i].payload, adaTemplates[i]->previewData());
        EXPECT_EQ(previews[i].properties.value("title"), adaTemplates[i]->title());
        // The preview's "dotMac" property holds the ID of the matching template message; a
        // receiver follows it to fetch the full design.
        EXPECT_EQ(previews[i].properties.value("dotMac"), full[i].messageID);
        EXPECT_EQ(full[i].payloadType, "templateData");
        EXPECT_FALSE(full[i].payload.isEmpty());
    }
    // Ten days on, a pass publishes nothing new and both live 30 days again.
    std::static_pointer_cast<kit::dotmac::MemoryStore>(store)->age(10 * 24 * 3600);
    publish(ada);
    const auto renewed = messages("ada", kPreview);
    const auto renewedFull = messages("ada", kFull);
    ASSERT_EQ(renewed.size(), 2u);
    ASSERT_EQ(renewedFull.size(), 2u);
    // Without renewal the messages would have 30 - 10 = 20 days left and fail against 29. Renewed
    // ones have 30, and the day between allows for the time the test takes.
    const QDateTime soon = QDateTime::currentDateTimeUtc().addDays(29);
    for (size_t i = 0; i < 2; ++i) {
        // The same ID shows that the old message was extended and not replaced by a new one.
        EXPECT_EQ(renewed[i].messageID, previews[i].messageID);
        EXPECT_GT(renewed[i].expiry, soon);
        EXPECT_GT(renewedFull[i].expiry, soon) << "the template lives as long as its preview";
    }
}

TEST_F(DotMacTest, ARemovedTemplateLosesItsPreviewAndAnEditedOneIsNew)
{
    addTemplate(adaTemplates, "One");
    auto two = addTemplate(adaTemplates, "Two");
    publish(ada);
    // Only the list forgets the template; its package stays on disk. The next pass has to notice
    // that a published preview no longer has a template behind it.
    adaTemplates.pop_back();
    publish(ada);
    ASSERT_EQ(messages("ada", kPreview).size(), 1u);
    EXPECT_EQ(messages("ada", kFull).size(), 2u) << "template messages expire on their own";
    // A new identity publishes a new pair and drops the old preview.
    adaTemplates[0]->clearUUID();
    // The count stays at one because the pass adds a preview for the new identity and removes the
    // one whose identity no longer matches a template.
    publish(ada);
    const auto previews = messages("ada", kPreview);
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].messageString, adaTemplates[0]->uuid().uuidString());
}

TEST_F(DotMacTest, NoPreviewIsPublishedForATemplateThatFailed)
{
    // In memory only: it has no package to send.
    adaTemplates.push_back(std::make_shared<QBDesignTemplate>(nullptr, QVariantMap{{"title", "Loose"}}, "jpeg"));
    // Added after the failing one, so the test also shows that a failure does not end the pass for
    // the templates behind it.
    addTemplate(adaTemplates, "Good");
    publish(ada);
    const auto previews = messages("ada", kPreview);
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].properties.value("title"), "Good");
    EXPECT_EQ(messages("ada", kFull).size(), 1u);
}

TEST_F(DotMacTest, SubscriberChangesOnlyChangeAccessAndSkipEmptyAndOwnNames)
{
    addTemplate(adaTemplates, "One");
    publish(ada);
    const auto before = messages("ada", kPreview);
    // Of the six names, the empty one, the blank one, "../x" and the publisher's own are dropped,
    // which leaves bob and carl.
    ada->subscribersChanged({"bob", "", "ada", "carl", " ", "../x"}, {});
    ada->waitUntilIdle();
    for (const QString& topic : {kPreview, kFull})
        EXPECT_EQ(store->readers("ada", topic), (QStringList{"bob", "carl"})) << qPrintable(topic);
    EXPECT_EQ(messages("ada", kPreview).size(), before.size());
    // An unchanged expiry shows that the access change did not run a publishing pass on the side.
    EXPECT_EQ(messages("ada", kPreview)[0].expiry, before[0].expiry) << "nothing renewed";
    // The first list is the new one and the second the one before it, so bob, found only in the
    // second, loses his access to both topics.
    ada->subscribersChanged({"carl"}, {"bob", "carl"});
    ada->waitUntilIdle();
    EXPECT_EQ(store->readers("ada", kPreview), QStringList{"carl"});
    EXPECT_EQ(store->readers("ada", kFull), QStringList{"carl"});
    // Switching publishing on with no list saved still publishes.
    ada->publishToggled(false);
    ada->waitUntilIdle();
    // Switching off removes the topics themselves and not just the messages in them.
    EXPECT_FALSE(store->topicExists("ada", kPreview));
    EXPECT_FALSE(store->topicExists("ada", kFull));
}

TEST_F(DotMacTest, TwoAccountsOverOneFolderPublishAndReceive)
{
    auto shared = std::make_shared<kit::dotmac::FolderStore>(tree.path("synced"));
    // A second controller for ada, over the folder. The fixture's own works on the memory store
    // and takes no part here, though both read the same template list.
    auto* adaShared = makeController(shared, "ada", adaTemplates);
    auto* bob = makeController(shared, "bob", bobTemplates);
    addTemplate(adaTemplates, "Sunrise");
    addTemplate(adaTemplates, "Rings");
    // Access is given before publishing, so bob can read the topics once they hold templates.
    adaShared->subscribersChanged({"bob"}, {});
    adaShared->publishToggled(true);
    adaShared->waitUntilIdle();
    makePanel();
    bob->publishersChanged({"ada"}, {});
    bob->waitUntilIdle();
    // An idle controller is not enough: the panel is filled on the main thread, so the event loop
    // has to run until the entry shows up.
    ASSERT_TRUE(waitUntil([&] { return entry("ada@dotmac") && entry("ada@dotmac")->templates().size() == 2; }));
    auto category = entry("ada@dotmac");
    EXPECT_EQ(category->categoryType(), kQBDotMacTemplatesCategory);
    const auto received = category->templates();
    EXPECT_EQ(received[0]->title(), "Sunrise");
    EXPECT_EQ(received[0]->previewData(), adaTemplates[0]->previewData());
    // Choosing one fetches its design from the template topic.
    EXPECT_TRUE(bob->getDocumentForTemplate(received[1]));
    EXPECT_TRUE(received[1]->design());
    // A change reported for ada's topic replaces her templates.
    addTemplate(adaTemplates, "Third");
    // Goes by the saved setting, whereas publishToggled acts on its argument. That is why the
    // third template is published only by the later call.
    adaShared->myTemplatesChanged(); // off in the settings: nothing
    adaShared->waitUntilIdle();
    std::vector<Message> still;
    shared->messages("ada", kPreview, "ada", &still);
    EXPECT_EQ(still.size(), 2u);
    adaShared->publishToggled(true);
    adaShared->waitUntilIdle();
    bob->topicsHaveChanged({{"ada", kPreview}});
    bob->waitUntilIdle();
    ASSERT_TRUE(waitUntil([&] { return entry("ada@dotmac") && entry("ada@dotmac")->templates().size() == 3; }));
    // Carl was never given access: his entry stays empty.
    bob->publishersChanged({"ada", "carl"}, {"ada"});
    bob->waitUntilIdle();
    // The entry is expected although nothing can be read for it: following a publisher creates the
    // entry, and access decides only what is in it.
    ASSERT_TRUE(waitUntil([&] { return entry("carl@dotmac") != nullptr; }));
    EXPECT_TRUE(entry("carl@dotmac")->templates().empty());
    // Removing a publisher removes the entry.
    bob->publishersChanged({}, {"ada", "carl"});
    bob->waitUntilIdle();
    ASSERT_TRUE(waitUntil([&] { return !entry("ada@dotmac") && !entry("carl@dotmac"); }));
}

TEST_F(DotMacTest, ReceivingWaitsForThePanelToComeIntoView)
{
    addTemplate(adaTemplates, "One");
    ada->subscribersChanged({"bob"}, {});
    publish(ada);
    auto* bob = makeController(store, "bob", bobTemplates);
    bob->publishersChanged({"ada"}, {});
    bob->waitUntilIdle();
    // The condition is never true, so this just runs the event loop for 100 milliseconds. The
    // hand-over happens while there is no panel to receive it.
    waitUntil([] { return false; }, 100); // the hand-over to the main thread
    makePanel();
    EXPECT_FALSE(entry("ada@dotmac")) << "not before the panel is shown";
    // Showing the panel is what starts the receiving; bob's controller is not called again.
    panel->show();
    ASSERT_TRUE(waitUntil([&] { return entry("ada@dotmac") && entry("ada@dotmac")->templates().size() == 1; }));
}

TEST_F(DotMacTest, HostileMemberNamesAreIgnored)
{
    makePanel();
    auto* bob = makeController(store, "bob", bobTemplates);
    // Names that would lead out of the store's folder, hide a folder or add a level to the path,
    // then an empty name and bob's own.
    bob->publishersChanged({"../evil", ".hidden", "a/b", "", "bob"}, {});
    bob->waitUntilIdle();
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives a wrong
    // entry time to appear.
    waitUntil([] { return false; }, 100);
    // Looks at the ending of every title, so an entry made from an altered form of one of these
    // names would be caught too.
    for (const QString& title : panel->categories()->itemTitles())
        EXPECT_FALSE(title.endsWith("@dotmac")) << qPrintable(title);
}

TEST_F(DotMacTest, AnEditedTitleIsANewTemplateEvenWhenItsIdentityWasNotAskedFor)
{
    // An earlier run published the template under the identity its package
    // holds.
    const QString myTemplates = kit::Paths::userApplicationFolder() + "/My Templates";
    savePackage(myTemplates + "/0.qmkt", "Old title");
    // A template object of the test's own, used for the first publishing only. The panel later
    // loads the same package into another object, whose identity nobody has asked for yet.
    adaTemplates.push_back(QBDesignTemplate::designTemplateProxyFromFile(myTemplates + "/0.qmkt", nullptr));
    publish(ada);
    adaTemplates.clear();
    ASSERT_EQ(messages("ada", kPreview).size(), 1u);
    const QString published = messages("ada", kPreview)[0].messageString;
    // This run edits the title in the panel before anything asks for it.
    kit::Defaults::standard()->setObject(QString("My Templates"), "last_category_name");
    // Built after the last category name is saved, so that the panel opens on My Templates and
    // index 0 is the package written above.
    makePanel();
    panel->selectTemplateIndex(0);
    ASSERT_EQ(panel->nameField()->text(), "Old title");
    panel->nameField()->setText("New title");
    // Writes the changed title to the template. The identity has to change with it, or the next
    // pass would take the template for the one already published and merely renew it.
    panel->writeTemplateIfAny();
    // From here on the controller gets the panel's own template objects, the ones that were
    // edited.
    ada->setTemplatesProviderForTesting([] { return QBTemplateCategory::myTemplates()->templates(); });
    publish(ada);
    const auto previews = messages("ada", kPreview);
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_NE(previews[0].messageString, published) << "subscribers would keep the old title";
    EXPECT_EQ(previews[0].properties.value("title"), "New title");
}

// Fifty templates with a quarter of a megabyte each that does not compress.
class ManyTemplatesTest : public DotMacTest {
protected:
    void SetUp() override
    {
        DotMacTest::SetUp();
        // The sink may be called from a controller's worker, hence the lock. The earlier sink is
        // kept so that TearDown can put it back.
        previousSink = kit::setLogSink([this](const QString& line) {
            std::lock_guard g(logMutex);
            logged << line;
        });
        folder = std::make_shared<kit::dotmac::FolderStore>(tree.path("synced"));
        adaShared = makeController(folder, "ada", adaTemplates);
        for (int i = 0; i < kTemplates; ++i)
            addPadded(QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0')));
    }
    void TearDown() override
    {
        // The base goes first: it waits for the controllers and destroys them while the sink,
        // which writes to this object, is still in place.
        DotMacTest::TearDown();
        kit::setLogSink(previousSink);
    }
    void addPadded(const QString& title)
    {
        auto t = addTemplate(adaTemplates, title);
        QByteArray pad(256 * 1024, Qt::Uninitialized);
        // The seed makes the bytes the same on each run: "T07" gives 3 + 48 = 51, as do the other
        // titles from T00 to T09, and "New" gives 3 + 101 = 104. The padding need not differ
        // between templates, only resist packing. A title needs at least two characters.
        QRandomGenerator random(title.size() + title.at(1).unicode());
        // 262144 bytes are 65536 whole 32-bit values, so the array, left uninitialized above, is
        // filled to its end.
        random.fillRange(reinterpret_cast<quint32*>(pad.data()), pad.size() / 4);
        // Goes into the package folder after the template object is made but before publishing, so
        // the packed archive contains it and the preview does not.
        ASSERT_TRUE(writeFile(QFileInfo(t->documentPathname()).filePath() + "/pad.bin", pad));
    }
    int linesStartingWith(const QString& start)
    {
        std::lock_guard g(logMutex);
        return int(std::count_if(logged.begin(), logged.end(), [&](const QString& l) { return l.startsWith(start); }));
    }
    // Spells out the folder store's layout of owner, topic and message ID, for ada only. It looks
    // at the file directly, so the store's read counters are not affected.
    QDateTime modified(const QString& topic, const QString& id)
    {
        return QFileInfo(tree.path("synced/ada/" + topic + "/" + id + ".message")).lastModified();
    }

    static constexpr int kTemplates = 50;
    std::shared_ptr<kit::dotmac::FolderStore> folder;
    WFDotMacController* adaShared = nullptr;
    std::mutex logMutex;
    QStringList logged;
    kit::LogSink previousSink;
};

TEST_F(ManyTemplatesTest, PublishingPacksOnlyWhatIsNewAndRenewsWithoutTouchingMessages)
{
    adaShared->subscribersChanged({"bob"}, {});
    adaShared->publishToggled(true);
    adaShared->waitUntilIdle();
    auto counts = folder->counts();
    // Fifty templates with a preview and a template message each make 100 writes.
    EXPECT_EQ(counts.messageWrites, 2 * kTemplates);
    EXPECT_EQ(counts.messageReads, 0) << "publishing read messages whole";
    // This line is logged once for each archive packed, so it counts templates and not messages.
    EXPECT_EQ(linesStartingWith("Posted content of"), kTemplates);
    std::vector<Message> previews;
    ASSERT_EQ(folder->headers("ada", kPreview, "ada", &previews), kit::dotmac::kSuccess);
    ASSERT_EQ(previews.size(), size_t(kTemplates));
    const QDateTime before = modified(kPreview, previews[0].messageID);
    const QString templateID = previews[0].properties.value("dotMac").toString();
    const QDateTime templateBefore = modified(kFull, templateID);
    const QByteArray stamp = folder->topicStamp("ada", kPreview);
    // A subscriber watching the topic.
    int changes = 0;
    // The interval of a minute keeps the timer out of the test; the calls of checkNow decide when
    // the topic is looked at.
    kit::dotmac::Subscription watching(folder, [&](const QList<kit::dotmac::Subscription::Topic>&) { ++changes; },
                                       60000);
    watching.subscribe("ada", kPreview);

    // Publishing again renews: nothing packed, no message read or written.
    adaShared->publishToggled(true);
    adaShared->waitUntilIdle();
    counts = folder->counts();
    EXPECT_EQ(counts.messageWrites, 2 * kTemplates);
    EXPECT_EQ(counts.messageReads, 0);
    // 100 headers from the first pass and 100 from the renewal make 200, while the message writes
    // stay at 100. The expiry can thus move without the large files being touched.
    EXPECT_EQ(counts.headerWrites, 2 * kTemplates + 2 * kTemplates) << "one header per message, once more";
    EXPECT_EQ(linesStartingWith("Posted content of"), kTemplates);
    EXPECT_EQ(modified(kPreview, previews[0].messageID), before) << "the preview message was rewritten";
    EXPECT_EQ(modified(kFull, templateID), templateBefore) << "the template message was rewritten";
    // The stamp is what tells subscribers about a change, so a renewal must leave it alone.
    EXPECT_EQ(folder->topicStamp("ada", kPreview), stamp);
    watching.checkNow();
    EXPECT_EQ(changes, 0) << "subscribers would fetch every preview again";
    std::vector<Message> renewed;
    folder->headers("ada", kPreview, "ada", &renewed);
    EXPECT_GT(renewed[0].expiry, previews[0].expiry);

    // One template more: one pair more, one archive packed.
    addPadded("New");
    adaShared->publishToggled(true);
    adaShared->waitUntilIdle();
    // The new pair takes the writes from 100 to 102; the fifty old templates are only renewed.
    EXPECT_EQ(folder->counts().messageWrites, 2 * kTemplates + 2);
    EXPECT_EQ(folder->counts().messageReads, 0);
    EXPECT_EQ(linesStartingWith("Posted content of"), kTemplates + 1);
    watching.checkNow();
    // The count was still zero after the renewal, so this single report comes from the added
    // template.
    EXPECT_EQ(changes, 1);
}

TEST_F(ManyTemplatesTest, ASubscriberReadsEachMessageOnceAndOnlyThePreviews)
{
    adaShared->subscribersChanged({"bob"}, {});
    adaShared->publishToggled(true);
    adaShared->waitUntilIdle();
    // Bob gets a store object of his own over the same folder, so its counters hold his reads and
    // not those of the publisher.
    auto bobsView = std::make_shared<kit::dotmac::FolderStore>(tree.path("synced"));
    auto* bob = makeController(bobsView, "bob", bobTemplates);
    makePanel();
    bob->publishersChanged({"ada"}, {});
    bob->waitUntilIdle();
    ASSERT_TRUE(waitUntil([&] { return entry("ada@dotmac") && entry("ada@dotmac")->templates().size() == kTemplates; }));
    EXPECT_EQ(bobsView->counts().messageReads, kTemplates);
    // The limit is 50 * 262144 = 13107200 bytes. The padding alone would bring the fifty template
    // messages to that size, so staying below it shows that they were left unread.
    EXPECT_LT(bobsView->counts().messageBytesRead, qint64(kTemplates) * 256 * 1024) << "template messages were read";
    // A change of ada's topic: only the new preview is read.
    addPadded("New");
    adaShared->publishToggled(true);
    adaShared->waitUntilIdle();
    bob->topicsHaveChanged({{"ada", kPreview}});
    bob->waitUntilIdle();
    ASSERT_TRUE(waitUntil([&] { return entry("ada@dotmac")->templates().size() == kTemplates + 1; }));
    // 51 and not 101: the previews received earlier are kept and not read a second time.
    EXPECT_EQ(bobsView->counts().messageReads, kTemplates + 1);
    // Choosing one reads that one template message, not the topic.
    const auto received = entry("ada@dotmac")->templates();
    EXPECT_EQ(received.back()->title(), "New");
    const qint64 readBefore = bobsView->counts().messageBytesRead;
    ASSERT_TRUE(bob->getDocumentForTemplate(received[3]));
    EXPECT_TRUE(received[3]->design());
    // 50 previews, the added one and now one template message make 52.
    EXPECT_EQ(bobsView->counts().messageReads, kTemplates + 2);
    const QString id = received[3]->property("dotMac");
    // The bytes read match the size of that one message file exactly, so nothing else was opened
    // on the way.
    EXPECT_EQ(bobsView->counts().messageBytesRead - readBefore,
              QFileInfo(tree.path("synced/ada/" + kFull + "/" + id + ".message")).size());
}

// What one publisher brings in, in previews and in bytes.
TEST_F(ManyTemplatesTest, WhatAPublisherBringsInIsCapped)
{
    // In the first case the byte cap of 1 GiB is out of reach, so the count cap lets in 10 of the
    // 50 templates. In the second the count cap is out of reach and 10 bytes decide.
    struct Case {
        int templates;
        qint64 bytes;
        size_t received;
    };
    // A byte cap below one preview lets none in.
    const Case cases[] = {{10, qint64(1) << 30, 10}, {1000, 10, 0}};
    adaShared->subscribersChanged({"bob"}, {});
    adaShared->publishToggled(true);
    adaShared->waitUntilIdle();
    makePanel();
    for (const Case& c : cases) {
        auto* bob = makeController(folder, "bob", bobTemplates);
        // Set on a fresh controller before it learns of the publisher, since receiving starts with
        // the next call.
        bob->setReceiveCapsForTesting(c.templates, c.bytes);
        bob->publishersChanged({"ada"}, {});
        bob->waitUntilIdle();
        ASSERT_TRUE(waitUntil([&] { return entry("ada@dotmac") && entry("ada@dotmac")->templates().size() == c.received; }))
            << c.templates << " templates, " << c.bytes << " bytes";
        // Takes the entry away again, so the next case cannot pass on the templates of this one.
        bob->publishersChanged({}, {"ada"});
        bob->waitUntilIdle();
        ASSERT_TRUE(waitUntil([&] { return !entry("ada@dotmac"); }));
    }
}

// The missing-account alert: its first button sets the account up, "Join"
// becomes a member of a folder the members share.
TEST_F(DotMacTest, JoiningChoosesTheMembersFolderAndNamesTheMemberAfterTheLogin)
{
    kit::dotmac::Account::clear();
    QWidget window;
    window.show();
    // The first button: the account dialog, closed as soon as it shows.
    bool dialogShown = false;
    // The dialog blocks the call that opens it, so the timer is started beforehand and fires from
    // within the dialog's own event loop. It checks the object name so as not to close some other
    // modal window.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->objectName() == "dotMacAccountDialog") {
            dialogShown = true;
            modal->close();
        }
    });
    closer.start(20);
    ada->noAccountAlertDidEnd(kit::NSAlertDefaultReturn, &window);
    closer.stop();
    EXPECT_TRUE(dialogShown);
    // Join: a folder panel choosing folders only, no account dialog.
    ada->noAccountAlertDidEnd(kit::NSAlertAlternateReturn, &window);
    // Unlike the dialog, the folder panel does not block: the call has returned, and the panel is
    // found as a child of the window, still open.
    auto* chooser = window.findChild<kit::OpenPanel*>("dotMacMembersFolder");
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(chooser->canChooseDirectories());
    EXPECT_FALSE(chooser->canChooseFiles());
    EXPECT_FALSE(QApplication::activeModalWidget() && QApplication::activeModalWidget()->objectName() == "dotMacAccountDialog");
    chooser->done(kit::NSCancelButton);
    EXPECT_FALSE(kit::dotmac::Account::load()) << "a cancelled choice joins nothing";
    // What the chosen folder makes of it.
    const QString members = tree.path("members");
    ASSERT_TRUE(QDir().mkpath(members));
    // Called directly with a path, which tests the joining itself without going through the panel.
    ASSERT_TRUE(WFDotMacController::joinMembersFolder(members));
    const auto account = kit::dotmac::Account::load();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->memberName, kit::UserAccount::userName());
    EXPECT_EQ(account->storeFolder, members);
    // Joining also creates the member's own folder inside the shared one.
    EXPECT_TRUE(QFileInfo(members + "/" + kit::UserAccount::userName()).isDir());
    // A folder that does not exist is refused and not created.
    EXPECT_FALSE(WFDotMacController::joinMembersFolder(tree.path("no such folder")));
}

TEST_F(DotMacTest, WithoutAnAccountBothSettingsGoOffAndThePaneIsTold)
{
    kit::dotmac::Account::clear();
    kit::Defaults::standard()->setBool(true, WFQuillmarkPrefsDotMacShare);
    kit::Defaults::standard()->setBool(true, WFQuillmarkPrefsDotMacReceive);
    // Written out because the check below reads the settings through a separate Defaults object.
    kit::Defaults::standard()->synchronize();
    int told = 0;
    kit::NotificationCenter::defaultCenter().addObserver(this, [&](const kit::Notification&) { ++told; },
                                                         QLatin1String(WFDotMacController::WFDotMacPreferencesDidChange));
    // Gets no store from the test, so it has to look for the saved account itself.
    WFDotMacController real;
    real.publishToggled(true);
    // Checked without waiting: the missing account is noticed, and the notification sent, before
    // publishToggled returns.
    EXPECT_EQ(real.missingAccountCount(), 1);
    EXPECT_EQ(told, 1);
    kit::Defaults stored(WFQuillmarkPreferences());
    EXPECT_FALSE(stored.boolForKey(WFQuillmarkPrefsDotMacShare));
    EXPECT_FALSE(stored.boolForKey(WFQuillmarkPrefsDotMacReceive));
    // With an account it works from the saved folder.
    ASSERT_TRUE((kit::dotmac::Account{"ada", tree.path("synced")}).save());
    addTemplate(adaTemplates, "One");
    real.setTemplatesProviderForTesting([this] { return adaTemplates; });
    // The same controller now finds the account saved a moment ago, so the earlier failure is not
    // remembered. The missing-account count stays at one.
    real.publishToggled(true);
    real.waitUntilIdle();
    EXPECT_EQ(real.missingAccountCount(), 1);
    // A store opened separately on the folder shows that the message really reached the place
    // named in the account.
    kit::dotmac::FolderStore synced(tree.path("synced"));
    std::vector<Message> out;
    EXPECT_EQ(synced.messages("ada", kPreview, "ada", &out), kit::dotmac::kSuccess);
    EXPECT_EQ(out.size(), 1u);
}

} // namespace
