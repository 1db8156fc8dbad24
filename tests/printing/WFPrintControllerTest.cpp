/*
 * Checks the print controller: which printers and papers it loads, how calibrations and disc sizes
 * get into the defaults and back, and how its loading gate behaves across threads. A controllable
 * backend supplies the printers, and its call count shows how often loading really ran. The first
 * caller of the shared controller does the loading, and readers wait at a gate until that is done
 * or a timeout passes. Defaults and catalogue files must therefore be in place before the
 * controller is first fetched.
 */
#include "PrintingFixture.h"

#include "printing/WFPrintPaperViewInterface.h"

#include <atomic>
#include <cmath>
#include <thread>

using kit::print::PrinterDescription;
using qmtest::paperXML;
using qmtest::papersXML;
using qmtest::PrintingTest;

namespace {

constexpr float k = kWFPointsPerMillimetre;
constexpr char kEdition[] = "Quinvale/ZARVO";
constexpr char d2006[] = "2006-05-01 12:00:00 +0000";

// Supplies four printers, two of which must be left out, and helpers that read the stored values
// and build disc papers.
class WFPrintControllerTest : public PrintingTest {
protected:
    void SetUp() override
    {
        PrintingTest::SetUp();
        // Set before any test fetches the controller, because the list is taken once at loading.
        backend_->setPrinters({{"Office", "Laser 5000", true},
                               {"Fax", "Fax Printer", false},
                               {"Sender", "Page Sender", false},
                               {"Photo", "Inkjet 3", false}});
    }
    // Drops the cached defaults first, so the answer comes from the file. A value that had been
    // changed in memory but not written would be caught here.
    QVariantMap stored(const char* key)
    {
        kit::Defaults::resetStandard(); // read the file again
        return kit::Defaults::standard()->dictionaryForKey(key);
    }
    // A stored pair of numbers, under the calibration keys unless others are given. Disc sizes
    // pass their own two keys.
    static QVariantMap entry(double a, double b, const char* ka = "left", const char* kb = "top")
    {
        return QVariantMap{{ka, a}, {kb, b}};
    }
    // Builds a one-slot paper from millimetres. Sizes are turned into points, so 120 mm becomes
    // about 340.16, while the hole stays a property text in millimetres and is left out at 0. A
    // slot that is not square gets half the height.
    static WFPrintPaperPtr discPaper(float slotMM, float holeMM, bool square = true, const QString& uuid = "D")
    {
        auto paper = std::make_shared<WFPrintPaper>();
        paper->setUUID(uuid);
        paper->setName("disc " + uuid);
        auto label = std::make_shared<WFPrintLabel>();
        label->setLabelType("Disc");
        label->setSize(kit::Size(slotMM * k, (square ? slotMM : slotMM / 2) * k));
        label->setLocation(kit::Point(100, 200));
        if (holeMM > 0)
            label->setProperty(QString::number(holeMM), "hole");
        paper->addPrintLabel(label);
        return paper;
    }
};

// Stands in for the page view: it keeps the paper it is given and counts how often that happens.
// It offers no slots, so these tests see only what the controller does with the paper itself.
class FakePage : public WFPrintPaperViewInterface {
public:
    std::optional<QString> printPaperName() const override
    {
        return paper ? std::optional<QString>(paper->name()) : std::nullopt;
    }
    std::vector<std::shared_ptr<WFPrintLabelViewInterface>> printLabelViews() override { return {}; }
    std::shared_ptr<WFPrintPaper> printPaper() const override { return paper; }
    void setPrintPaper(const std::shared_ptr<WFPrintPaper>& p) override
    {
        paper = p;
        ++sets;
    }
    std::shared_ptr<WFPrintPaper> paper;
    int sets = 0;
};

} // namespace

TEST_F(WFPrintControllerTest, FaxQueuesAndPageSendersAreLeftOut)
{
    auto* controller = WFPrintController::printController();
    EXPECT_EQ(controller->printerNames(), QStringList({"Office", "Photo"}));
    EXPECT_EQ(WFPrintControllerInterface::printController(), controller);
    EXPECT_EQ(WFPrintController::printController(), controller);
    // Three fetches, one of them through the interface, and still a single enumeration: the later
    // ones return the controller that is already loaded.
    EXPECT_EQ(backend_->printersCalls(), 1);
}

TEST_F(WFPrintControllerTest, CalibrationsAreWrittenOnceForNewPrinters)
{
    WFPrintController::printController();
    // Merely loading writes a zero entry for each listed printer that has none. The fax queue and
    // the page sender get no entry.
    const QVariantMap first = stored(WFPrintCalibrationsPrefKey);
    EXPECT_EQ(first, QVariantMap({{"Office", entry(0, 0)}, {"Photo", entry(0, 0)}}));

    // A second load with every printer known writes nothing: a marker put
    // into the file by hand survives.
    auto defaults = kit::Defaults::standard();
    QVariantMap withMarker = first;
    withMarker.insert("Gone", entry(3, 4));
    defaults->setObject(withMarker, WFPrintCalibrationsPrefKey);
    defaults->synchronize();
    // Discards the shared controller so that the next fetch loads again from the file just
    // written.
    WFPrintController::resetForTesting();
    auto* again = WFPrintController::printController();
    EXPECT_EQ(stored(WFPrintCalibrationsPrefKey), withMarker);
    // The shown value is 20 minus the stored one: 0 shows as 20, and the 3 and 4 of Gone show as
    // 17 and 16. Gone answers although no such printer is listed, because its entry is in the
    // file.
    EXPECT_EQ(again->calibrationFor("Office"), QVariantMap({{"left", 20.0f}, {"top", 20.0f}}));
    EXPECT_EQ(again->calibrationFor("Gone"), QVariantMap({{"left", 17.0f}, {"top", 16.0f}}));
    EXPECT_FALSE(again->calibrationFor("Fax"));
    EXPECT_FALSE(again->calibrationFor(""));
}

TEST_F(WFPrintControllerTest, EntriesOfTheWrongTypeAreSkipped)
{
    auto defaults = kit::Defaults::standard();
    // Office has the wrong type as a whole, while Photo has one text among its numbers. Photo is
    // dropped entirely: keeping its top of 2 would show 18 instead of the 20 expected below.
    defaults->setObject(QVariantMap{{"Office", "not a dictionary"},
                                    {"Photo", QVariantMap{{"left", "1"}, {"top", 2.0}}},
                                    {"Other", entry(1, 2)}},
                        WFPrintCalibrationsPrefKey);
    // A boolean must not pass as a number, although a variant would convert it to 1. With this
    // entry skipped, the paper's own 120 and 15 apply.
    defaults->setObject(QVariantMap{{"D", QVariantMap{{"totalDiameterMM", true}, {"holeDiameterMM", 15.0}}}},
                        WFPrintDirectDiscPrefKey);
    // A list where a printer name belongs. The load has to get past it and still deliver the
    // calibrations checked below.
    defaults->setObject(QVariantList{1, 2}, WFPrintSelectedPrinterPrefKey);
    defaults->synchronize();
    auto* controller = WFPrintController::printController();
    // Both broken entries were replaced by fresh ones; the valid one was kept.
    EXPECT_EQ(controller->calibrationFor("Office"), QVariantMap({{"left", 20.0f}, {"top", 20.0f}}));
    EXPECT_EQ(controller->calibrationFor("Photo"), QVariantMap({{"left", 20.0f}, {"top", 20.0f}}));
    EXPECT_EQ(controller->calibrationFor("Other"), QVariantMap({{"left", 19.0f}, {"top", 18.0f}}));
    // Starts from impossible values, which shows that both outputs are written even when the
    // answer is false. False means that no stored size overrides the paper's own.
    float total = -1, hole = -1;
    EXPECT_FALSE(controller->directDiscPrefsForPaper(*discPaper(120, 15), &total, &hole));
    EXPECT_FLOAT_EQ(total, 120);
    EXPECT_FLOAT_EQ(hole, 15);
}

TEST_F(WFPrintControllerTest, ShownAndStoredCalibrationsAndSignedMargins)
{
    auto* controller = WFPrintController::printController();
    // The printer has to be chosen first, since setCalibrationLeft takes no name and stores under
    // the chosen one.
    controller->setPrinter("Office");
    EXPECT_EQ(controller->printer(), "Office");
    // Takes shown values and stores 20 minus each: 21 becomes -1 and 18 becomes 2. Reading them
    // back reverses this.
    controller->setCalibrationLeft(21, 18);
    EXPECT_EQ(stored(WFPrintCalibrationsPrefKey).value("Office"), QVariant(entry(-1, 2)));
    EXPECT_EQ(controller->calibrationFor("Office"), QVariantMap({{"left", 21.0f}, {"top", 18.0f}}));
    EXPECT_EQ(kit::Defaults::standard()->stringForKey(WFPrintSelectedPrinterPrefKey), "Office");

    kit::print::PrintInfo info;
    info.setPrinterName("Office");
    // The stored millimetres become points with opposite signs on opposite sides, which shifts the
    // print without changing its size. Left -1 mm gives -2.83 and right +2.83; top 2 mm gives 5.67
    // and bottom -5.67.
    controller->setMargins(info, true);
    EXPECT_FLOAT_EQ(info.leftMargin(), -2.8346457f);
    EXPECT_FLOAT_EQ(info.rightMargin(), 2.8346457f);
    EXPECT_FLOAT_EQ(info.topMargin(), 5.6692914f);
    EXPECT_FLOAT_EQ(info.bottomMargin(), -5.6692914f);

    // The calibration page prints with all margins 0, as does a printer
    // without an entry.
    controller->setMargins(info, false);
    // The same info still held the margins from before, so the zeros have to be written; skipping
    // the call's work would leave the old values.
    EXPECT_EQ(info.leftMargin(), 0);
    EXPECT_EQ(info.rightMargin(), 0);
    EXPECT_EQ(info.topMargin(), 0);
    EXPECT_EQ(info.bottomMargin(), 0);
    info.setPrinterName("Unknown");
    controller->setMargins(info, true);
    EXPECT_EQ(info.leftMargin(), 0);
    EXPECT_EQ(info.topMargin(), 0);
}

TEST_F(WFPrintControllerTest, CalibrationGuards)
{
    auto* controller = WFPrintController::printController();
    controller->setPrinter("Office");
    const QVariantMap before = stored(WFPrintCalibrationsPrefKey);
    // One non-finite value is enough to refuse the pair, even when the other is fine. The file
    // must stay exactly as it was.
    for (auto [l, t] : {std::pair{NAN, 1.f}, std::pair{1.f, INFINITY}, std::pair{-INFINITY, 1.f}})
        controller->setCalibrationLeft(l, t);
    EXPECT_EQ(stored(WFPrintCalibrationsPrefKey), before);
    // A name that is not among the loaded printers may be set, but calibrating it creates no
    // entry.
    controller->setPrinter("Not listed");
    controller->setCalibrationLeft(1, 1);
    EXPECT_EQ(stored(WFPrintCalibrationsPrefKey), before);
    EXPECT_FALSE(controller->calibrationFor("Not listed"));
}

TEST_F(WFPrintControllerTest, SetPrinterReachesTheCurrentPapersOwnPrintInfo)
{
    auto* controller = WFPrintController::printController();
    FakePage page;
    // The controller is given a bare pointer to this local page, so it has to be cleared before
    // the test ends.
    controller->setPrintPaperView(&page);
    auto paper = discPaper(120, 15);
    // The paper needs a print info of its own, as that is where the printer name is expected to
    // arrive.
    paper->setPrintInfo(kit::print::PrintInfo());
    // Changing the paper goes through the page, which receives it exactly once. The controller
    // then finds the current paper there when the printer changes.
    controller->changePrintPaper(paper);
    EXPECT_EQ(page.paper, paper);
    EXPECT_EQ(page.sets, 1);
    controller->setPrinter("Photo");
    EXPECT_EQ(paper->printInfo()->printerName(), "Photo");

    auto other = discPaper(120, 15, true, "E");
    other->setPrintInfo(kit::print::PrintInfo());
    // The other direction: the printer was chosen earlier, and a paper that comes later takes it
    // over at the moment it is set.
    controller->changePrintPaper(other);
    EXPECT_EQ(other->printInfo()->printerName(), "Photo");
    controller->setPrintPaperView(nullptr);
}

TEST_F(WFPrintControllerTest, DiscDiameters)
{
    auto* controller = WFPrintController::printController();
    const auto paper = discPaper(120, 15);
    float total = 0, hole = 0;
    EXPECT_FALSE(controller->directDiscPrefsForPaper(*paper, &total, &hole));
    EXPECT_FLOAT_EQ(total, 120);
    EXPECT_FLOAT_EQ(hole, 15);
    // Both outputs are optional, so a caller can ask just whether an override exists.
    EXPECT_FALSE(controller->directDiscPrefsForPaper(*paper, nullptr, nullptr));

    struct Case {
        const char* label;
        float total, hole;
        bool answer;
        std::optional<std::pair<double, double>> entry;
    };
    // The rows build on each other, so their order matters. The second stores 118 and 16, and the
    // refused rows after it must leave exactly that pair behind. The last goes back to the paper's
    // own sizes, which removes the entry instead of storing 120 and 15.
    const Case cases[] = {
        {"own values without an entry change nothing", 120, 15, false, std::nullopt},
        {"new values are stored", 118, 16, true, std::pair{118.0, 16.0}},
        {"the same values again change nothing", 118, 16, false, std::pair{118.0, 16.0}},
        {"non-finite total", NAN, 16, false, std::pair{118.0, 16.0}},
        {"non-finite hole", 118, INFINITY, false, std::pair{118.0, 16.0}},
        {"zero total", 0, 0, false, std::pair{118.0, 16.0}},
        {"negative total", -5, 0, false, std::pair{118.0, 16.0}},
        {"hole as large as the disc", 50, 50, false, std::pair{118.0, 16.0}},
        {"negative hole", 50, -1, false, std::pair{118.0, 16.0}},
        {"back to the own values removes the entry", 120, 15, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The answer tells whether the stored sizes changed, so a refused value and a repeated one
        // both give false.
        EXPECT_EQ(controller->setDirectDiscDiameter(c.total, c.hole, *paper), c.answer);
        const QVariantMap sizes = stored(WFPrintDirectDiscPrefKey);
        if (c.entry)
            EXPECT_EQ(sizes.value("D"), QVariant(entry(c.entry->first, c.entry->second, "totalDiameterMM",
                                                       "holeDiameterMM")));
        else
            EXPECT_FALSE(sizes.contains("D"));
    }
    EXPECT_TRUE(controller->setDirectDiscDiameter(110, 20, *paper));
    EXPECT_TRUE(controller->directDiscPrefsForPaper(*paper, &total, &hole));
    EXPECT_FLOAT_EQ(total, 110);
    EXPECT_FLOAT_EQ(hole, 20);
    // Removes the override, so the paper's own sizes count again and the file has no entry for it.
    controller->setDirectDiscDefaultsForPaper(*paper);
    EXPECT_FALSE(controller->directDiscPrefsForPaper(*paper, &total, &hole));
    EXPECT_FALSE(stored(WFPrintDirectDiscPrefKey).contains("D"));

    // A paper without a UUID is keyed by its name.
    auto unnamed = discPaper(120, 15);
    // With the UUID gone the entry needs another key, so the name "disc D" is used. It also
    // differs from the key "D" of the paper above.
    unnamed->setUUID(QString());
    EXPECT_TRUE(controller->setDirectDiscDiameter(100, 10, *unnamed));
    EXPECT_TRUE(stored(WFPrintDirectDiscPrefKey).contains("disc D"));
}

TEST_F(WFPrintControllerTest, AdjustedCopies)
{
    auto* controller = WFPrintController::printController();
    const auto square = discPaper(120, 15);
    const WFPrintLabel& slot = *square->printLabels()[0];

    // With no stored size the result is still a new label, not the paper's own: it gets bleed
    // "false", and the paper's slot must not pick that up.
    auto plain = controller->adjustDirectToQuillmark(slot, *square);
    EXPECT_NE(plain.get(), &slot);
    EXPECT_EQ(plain->propertyForKey("bleed"), QString("false"));
    EXPECT_FALSE(slot.propertyForKey("bleed"));
    EXPECT_EQ(plain->frame().size, slot.frame().size);

    ASSERT_TRUE(controller->setDirectDiscDiameter(118, 22, *square));
    auto adjusted = controller->adjustDirectToQuillmark(slot, *square);
    // The new disc keeps the old centre. Going from 120 to 118 mm moves the corner by 1 mm, about
    // 2.83 points, so the location goes from 100, 200 to roughly 102.83, 202.83.
    const float d = 118 * k;
    EXPECT_FLOAT_EQ(adjusted->size().width, d);
    EXPECT_FLOAT_EQ(adjusted->size().height, d);
    EXPECT_FLOAT_EQ(adjusted->location().x + d / 2, slot.location().x + slot.size().width / 2);
    EXPECT_FLOAT_EQ(adjusted->location().y + d / 2, slot.location().y + slot.size().height / 2);
    // The hole is written as text in millimetres, and on the copy alone. Changing the slot itself
    // would alter the paper's own sizes, against which overrides are compared.
    EXPECT_EQ(adjusted->propertyForKey("hole"), QString("22"));
    EXPECT_EQ(slot.propertyForKey("hole"), QString("15"));

    // Not square: width D, centred across the old place; height and vertical
    // position kept.
    const auto wide = discPaper(120, 15, false, "W");
    const WFPrintLabel& wideSlot = *wide->printLabels()[0];
    ASSERT_TRUE(controller->setDirectDiscDiameter(100, 15, *wide));
    auto wideAdjusted = controller->adjustDirectToQuillmark(wideSlot, *wide);
    // The slot is 120 by 60 mm. At a diameter of 100 the width shrinks by 20 mm, so x moves by 10
    // mm, about 28.35 points, from 100 to roughly 128.35.
    EXPECT_FLOAT_EQ(wideAdjusted->size().width, 100 * k);
    EXPECT_FLOAT_EQ(wideAdjusted->size().height, wideSlot.size().height);
    EXPECT_FLOAT_EQ(wideAdjusted->location().y, wideSlot.location().y);
    EXPECT_FLOAT_EQ(wideAdjusted->location().x + 50 * k, wideSlot.location().x + wideSlot.size().width / 2);
}

TEST_F(WFPrintControllerTest, LastByNameAndCaseFreeSort)
{
    useBundle(papersXML({paperXML("1", "abe", kEdition, d2006), paperXML("2", "Abd", kEdition, d2006),
                         paperXML("3", "abc", kEdition, d2006), paperXML("4", "Abd", kEdition, d2006)}));
    auto* controller = WFPrintController::printController();
    // Sorting by plain character codes would put both Abd papers ahead of abc, since capitals come
    // before small letters. Duplicate names are both listed.
    EXPECT_EQ(controller->sortedPaperNames(), QStringList({"abc", "Abd", "Abd", "abe"}));
    ASSERT_TRUE(controller->paperWithName("Abd"));
    // Of two papers with the same name the one read last is found, here UUID 4 rather than 2.
    // Unlike the sorting, the lookup does respect case.
    EXPECT_EQ(controller->paperWithName("Abd")->UUID(), "4");
    EXPECT_FALSE(controller->paperWithName("abd"));
}

// ---- the gate

TEST_F(WFPrintControllerTest, TwoFirstCallersLoadOnce)
{
    // Makes the backend block whichever thread enumerates the printers, which freezes the load
    // halfway.
    backend_->holdEnumeration();
    // Atomic because they are written on the two threads and read on this one, b while the first
    // thread is still running.
    std::atomic<WFPrintController*> a{nullptr}, b{nullptr};
    std::thread first([&] { a = WFPrintController::printController(); });
    // Starting the second thread earlier could let it claim the load, and it would then be the one
    // held.
    ASSERT_TRUE(backend_->waitUntilEnumerationBlocked(std::chrono::seconds(10)));
    std::thread second([&] { b = WFPrintController::printController(); });
    second.join(); // the second caller does not load, so it is not held
    EXPECT_NE(b.load(), nullptr);
    // The second caller has the controller while the gate is still closed, so having the pointer
    // does not mean that the lists are ready.
    EXPECT_FALSE(b.load()->gotInitInfo().isOpen());
    // Must come before the join, as the first thread cannot finish while the enumeration is held.
    backend_->releaseEnumeration();
    first.join();
    EXPECT_EQ(a.load(), b.load());
    EXPECT_EQ(backend_->printersCalls(), 1);
    EXPECT_TRUE(a.load()->gotInitInfo().isOpen());
}

TEST_F(WFPrintControllerTest, AHeldEnumerationTimesReadersOut)
{
    useBundle(papersXML({paperXML("1", "abc", kEdition, d2006)}));
    // Shortened so that the two reads below give up quickly instead of waiting out the normal
    // limit.
    WFPrintController::setGateTimeout(std::chrono::milliseconds(50));
    backend_->holdEnumeration();
    std::thread loader([] { WFPrintController::printController(); });
    ASSERT_TRUE(backend_->waitUntilEnumerationBlocked(std::chrono::seconds(10)));
    WFPrintController* controller = WFPrintController::printController(); // loading already claimed
    // A reader that runs out of time gets an empty list and a line in the log rather than blocking
    // for good. The paper names wait too, since one gate covers both lists.
    EXPECT_EQ(controller->printerNames(), QStringList());
    EXPECT_EQ(controller->sortedPaperNames(), QStringList());
    EXPECT_FALSE(logged().filter("still loading").isEmpty());
    backend_->releaseEnumeration();
    loader.join();
    // The empty answers were not kept: once the load completes, the same controller gives the full
    // lists, and no second enumeration took place.
    EXPECT_EQ(controller->printerNames(), QStringList({"Office", "Photo"}));
    EXPECT_EQ(controller->sortedPaperNames(), QStringList({"abc"}));
    EXPECT_EQ(backend_->printersCalls(), 1);
}

TEST_F(WFPrintControllerTest, AThrowingLoadStillOpensAndLoadsTheRest)
{
    useBundle(papersXML({paperXML("1", "abc", kEdition, d2006)}));
    backend_->setEnumerationThrows(true);
    auto* controller = WFPrintController::printController();
    // The gate has to open despite the exception, or later readers would each wait out the
    // timeout. The printers stay empty and the papers load as usual.
    EXPECT_TRUE(controller->gotInitInfo().isOpen());
    EXPECT_EQ(controller->printerNames(), QStringList());
    EXPECT_EQ(controller->sortedPaperNames(), QStringList({"abc"}));
    EXPECT_FALSE(logged().filter("Loading printers failed").isEmpty());
}

TEST_F(WFPrintControllerTest, LoadingOnAStartUpThreadOpensTheGateAndQueuedWork)
{
    // Has to be set before startLoading, because the other thread may read the catalogue as soon
    // as it starts.
    useBundle(papersXML({paperXML("1", "abc", kEdition, d2006)}));
    auto* controller = WFPrintController::startLoading();
    EXPECT_EQ(WFPrintController::startLoading(), controller);
    EXPECT_EQ(WFPrintController::printController(), controller); // loading already claimed: no second load
    bool ranOnMain = false;
    // Stores the result of the thread check instead of a plain true. A callback run on the wrong
    // thread would leave the flag false, and the wait below would then fail.
    controller->gotInitInfo().whenOpen([&] { ranOnMain = kit::isMainThread(); });
    ASSERT_TRUE(qmtest::waitUntil([&] { return ranOnMain; }));
    // The queued work runs once the gate is open, so the names can be read here without waiting.
    EXPECT_EQ(controller->sortedPaperNames(), QStringList({"abc"}));
    EXPECT_EQ(backend_->printersCalls(), 1);
}
