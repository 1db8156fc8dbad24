// Shared set-up of the printing tests: a private HOME/XDG tree, a scripted
// printing system (never the real one), fresh page-size cache and print
// controller, and captured log lines.
#pragma once

#include "common/QBXMLParser.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/PropertyList.h"
#include "kit/print/FakePrinterBackend.h"
#include "kit/print/PrintInfo.h"
#include "printing/WFPrintController.h"
#include "printing/WFPrintLabel.h"
#include "printing/WFPrintPaper.h"
#include "support/TestEnv.h"

#include <QDir>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace qmtest {

// Gives each test its own process-wide printing state. SetUp() installs the scripted backend, A4
// as shared paper, empty caches, fresh defaults and a log sink, all of them global, and TearDown()
// clears the bundle, backend, caches, defaults and sink again. In between, a test picks the
// catalogue of its main bundle with useBundle() and may write further catalogues at the shared or
// user path. The XML helpers below the class build such catalogues, and readPaper() turns one back
// into a paper.
class PrintingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree_.activate();
        backend_ = std::make_shared<kit::print::FakePrinterBackend>();
        kit::print::PrinterBackend::setCurrent(backend_);
        kit::print::PrintInfo info;
        info.setPaperName(QStringLiteral("A4"));
        // Set anew for each test, since TearDown() does not reset the shared print info.
        kit::print::PrintInfo::setShared(info);
        WFPrintLabel::resetPageSizeCache();
        WFPrintController::resetForTesting();
        WFPrintController::setGateTimeout(std::chrono::milliseconds(10000));
        kit::Defaults::resetStandard();
        // The sink holds this, so TearDown() has to put the previous one back before the fixture
        // is destroyed. The lock lets lines be logged from other threads while a test reads them.
        previousSink_ = kit::setLogSink([this](const QString& line) {
            std::lock_guard<std::mutex> lock(logMutex_);
            logged_ << line;
        });
    }
    void TearDown() override
    {
        backend_->releaseEnumeration();
        WFPrintController::resetForTesting();
        WFPrintLabel::resetPageSizeCache();
        kit::Defaults::resetStandard();
        kit::Bundle::setMainBundle(nullptr);
        kit::print::PrinterBackend::setCurrent(nullptr);
        kit::setLogSink(previousSink_);
    }

    QStringList logged()
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        return logged_;
    }

    // A bundle in the tree whose resources hold `paperXML` (none when empty),
    // made the main bundle with the application's identifier.
    void useBundle(const QByteArray& paperXML)
    {
        const QString root = tree_.path("Bundle");
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(kit::PropertyList::writeFile(root + "/Info.plist",
                                                 QVariantMap{{"CFBundleIdentifier", "org.quillmark.PrintingTest"}}));
        // The folder is the same on each call, so after an earlier call in the same test an empty
        // paperXML leaves the earlier paper.xml in place.
        if (!paperXML.isEmpty())
            ASSERT_TRUE(writeFile(root + "/paper.xml", paperXML));
        kit::Bundle::setMainBundle(kit::Bundle::bundleWithPath(root));
        kit::Defaults::resetStandard();
    }
    QString sharedPaperFile() const { return tree_.systemDir() + "/paper.xml"; }
    QString userPaperFile() const { return tree_.dataHome() + "/quillmark/paper.xml"; }

    static std::unique_ptr<QBXMLParser> parse(const QByteArray& xml)
    {
        auto parser = QBXMLParser::parse(xml);
        // An ASSERT cannot be used in a function that returns a value, so a failed parse is only
        // recorded here and callers must still check the result.
        EXPECT_TRUE(parser && parser->root()) << xml.constData();
        return parser;
    }
    // The first paper of a "papers" document (or of a lone "paper" element).
    static WFPrintPaperPtr readPaper(const QByteArray& xml)
    {
        auto parser = parse(xml);
        if (!parser || !parser->root())
            return nullptr;
        const QBXMLData* node = parser->root();
        if (node->nodeString() == "papers")
            node = node->childAtIndex(0);
        return node ? WFPrintPaper::paperWithXML(*node) : nullptr;
    }

    TempTree tree_;
    std::shared_ptr<kit::print::FakePrinterBackend> backend_;
    kit::LogSink previousSink_;
    std::mutex logMutex_;
    QStringList logged_;
};

// A "paper" element with the given uuid, manufacturer, date (omitted when
// empty) and extra children.
inline QByteArray paperXML(const QString& uuid, const QString& name, const QString& manufacturer,
                           const QString& date, const QString& extra = {})
{
    // The texts go in unescaped: callers pass names without & or <, and extra as complete
    // elements.
    QString s = "<paper><uuid>" + uuid + "</uuid><name>" + name + "</name>";
    if (!manufacturer.isEmpty())
        s += "<manufacturer>" + manufacturer + "</manufacturer>";
    if (!date.isEmpty())
        s += "<date>" + date + "</date>";
    s += "<size>iso-a4</size>" + extra + "</paper>";
    return s.toUtf8();
}

inline QByteArray papersXML(const QList<QByteArray>& papers)
{
    QByteArray s = "<?xml version=\"1.0\"?><papers>";
    for (const QByteArray& p : papers)
        s += p;
    return s + "</papers>";
}

} // namespace qmtest
