// Feeds arbitrary files to the paper catalogue reader as a paper.xml from a
// shared folder would reach it. Whatever it keeps must be usable: bounded
// papers and slots, every slot finite and of no negative size, papers that
// pass the edition filter, descriptions and disc diameters that compute.
#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"
#include "kit/print/FakePrinterBackend.h"
#include "printing/WFPrintController.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

QString gPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kit::setLogSink([](const QString&) {});
    // Page-size names outside the table are asked of a scripted printing
    // system, never of the real one.
    kit::print::PrinterBackend::setCurrent(std::make_shared<kit::print::FakePrinterBackend>());
    static QTemporaryDir folder;
    check(folder.isValid());
    gPath = folder.filePath(QStringLiteral("paper.xml"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile file(gPath);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    }
    std::vector<WFPrintPaperPtr> papers;
    if (!WFPrintController::loadPapersWithContentsOfFile(gPath, papers)) {
        check(papers.empty());
        return 0;
    }
    check(papers.size() <= size_t(WFPrintController::kMaxPapersPerFile));
    size_t slotCount = 0;
    for (const WFPrintPaperPtr& paper : papers) {
        check(paper != nullptr);
        check(WFPrintController::passesEditionFilter(*paper));
        check(paper->printLabels().size() <= size_t(WFPrintPaper::kMaxLabelsPerPaper));
        slotCount += paper->printLabels().size();
        for (const auto& label : paper->printLabels()) {
            const kit::Rect r = label->frame();
            check(std::isfinite(r.minX()) && std::isfinite(r.minY()) && std::isfinite(r.width())
                  && std::isfinite(r.height()));
            check(!(r.width() < 0) && !(r.height() < 0));
            (void)label->description();
        }
        float total = 0, hole = 0;
        if (WFPrintController::ownDiameters(*paper, &total, &hole))
            check(!std::isnan(total) && !std::isnan(hole));
        (void)paper->description();
    }
    check(slotCount <= size_t(WFPrintController::kMaxLabelsPerFile));
    return 0;
}
