/*
 * Pins the value semantics of PrintInfo, its paper lookup by name, the test for fax queues and the
 * fake backend's own controls. The fixture makes a fresh fake the current backend before each
 * test, then clears it and puts a default PrintInfo back as the shared one, so settings don't leak
 * between tests. It also keeps its own pointer to the fake, which lets a test add papers or block
 * enumeration while other code uses the same object.
 */
#include "kit/print/FakePrinterBackend.h"
#include "kit/print/PrintInfo.h"
#include "kit/print/QtPrinterBackend.h"

#include <gtest/gtest.h>
#include <thread>

using namespace kit::print;

namespace {

class PrintInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend_ = std::make_shared<FakePrinterBackend>();
        PrinterBackend::setCurrent(backend_);
    }
    void TearDown() override
    {
        backend_->releaseEnumeration();
        PrinterBackend::setCurrent(nullptr);
        PrintInfo::setShared(PrintInfo());
    }
    std::shared_ptr<FakePrinterBackend> backend_;
};

} // namespace

TEST_F(PrintInfoTest, CopiesAreIndependent)
{
    PrintInfo a;
    a.setPrinterName("Office");
    // Margins are signed: a negative one is kept as given, not clamped to zero.
    a.setLeftMargin(-3);
    a.dictionary().insert("key", true);
    PrintInfo b = a;
    b.setPrinterName("Photo");
    b.setLeftMargin(4);
    b.dictionary().remove("key");
    EXPECT_EQ(a.printerName(), "Office");
    EXPECT_EQ(a.leftMargin(), -3);
    EXPECT_TRUE(a.dictionary().value("key").toBool());
    EXPECT_TRUE(b.dictionary().isEmpty());
}

TEST_F(PrintInfoTest, SharedIsACopy)
{
    PrintInfo info;
    info.setPrinterName("Office");
    PrintInfo::setShared(info);
    PrintInfo copy = PrintInfo::shared();
    copy.setPrinterName("Other");
    EXPECT_EQ(PrintInfo::shared().printerName(), "Office");
    // A second thread sees the same shared value, so it is not kept per thread.
    std::thread([] { EXPECT_EQ(PrintInfo::shared().printerName(), "Office"); }).join();
}

TEST_F(PrintInfoTest, PaperNamesResolveThroughTheBackend)
{
    backend_->setPaperSize("Disc Tray", kit::Size(340, 340));
    PrintInfo info;
    struct Case {
        const char* name;
        bool taken;
        const char* nameAfter;
    };
    // An unknown name is not taken, so a caller can retry another spelling.
    const Case cases[] = {
        {"A4", true, "A4"},          {"iso-a4", false, "A4"}, {"Letter", true, "Letter"},
        {"na-letter", false, "Letter"}, {"Disc Tray", true, "Disc Tray"}, {"", false, "Disc Tray"},
        {"a4", false, "Disc Tray"},
    };
    // One info runs through the rows in order, so a refused name must leave the previous paper in
    // place: "iso-a4" after "A4" still reads "A4". The "a4" row shows that case matters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(info.setPaperName(c.name), c.taken);
        EXPECT_EQ(info.paperName(), c.nameAfter);
    }
    EXPECT_EQ(info.paperSize(), kit::Size(340, 340));
    ASSERT_TRUE(info.setPaperName("Letter"));
    EXPECT_EQ(info.paperSize(), kit::Size(612, 792));
}

TEST_F(PrintInfoTest, FaxQueuesAreToldByWhatQtReports)
{
    struct Case {
        const char* makeAndModel;
        const char* description;
        bool fax;
    };
    // "Fax" counts in either field and in either case, but only as a word of its own: "Faxonic
    // 3000" is no fax.
    const Case cases[] = {
        {"HP Fax hpcups 3.22", "", true}, {"Fax", "", true},  {"", "Office fax", true},
        {"Generic PostScript", "Laser", false}, {"Faxonic 3000", "", false}, {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QtPrinterBackend::looksLikeFax(c.makeAndModel, c.description), c.fax) << c.makeAndModel;
}

TEST_F(PrintInfoTest, TheFakeHoldsAndCounts)
{
    backend_->setPrinters({{"A", "Laser", true}});
    backend_->holdEnumeration();
    std::vector<PrinterDescription> got;
    std::thread t([&] { got = backend_->printers(); });
    ASSERT_TRUE(backend_->waitUntilEnumerationBlocked(std::chrono::seconds(10)));
    // The worker is blocked inside printers() here and assigns got only after that call returns,
    // so this read doesn't race with it.
    EXPECT_TRUE(got.empty());
    backend_->releaseEnumeration();
    t.join();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "A");
    EXPECT_EQ(backend_->printersCalls(), 1);
    backend_->setEnumerationThrows(true);
    EXPECT_THROW(backend_->printers(), std::runtime_error);
}
