// Feeds arbitrary bytes to the XML reader and walks the tree it answers.
// Besides not crashing, the reader must keep its own promises: a tree only
// without errors, parents that match, and text that is never blank. The same
// bytes go through the desktop-search importer's path: as an archive to the
// member reader, and as a data.xml to its text.
#include "common/QBXMLParser.h"
#include "common/XMLExtensions.h"
#include "kit/foundation/Archive.h"
#include "kit/foundation/Log.h"
#include "kit/print/FakePrinterBackend.h"
#include "plugins/spotlight/QuillmarkSpotlight.h"
#include "printing/WFPrintController.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void walk(const QBXMLData* root)
{
    std::vector<const QBXMLData*> pending{root};
    while (!pending.empty()) {
        const QBXMLData* node = pending.back();
        pending.pop_back();
        check(!node->nodeString().isEmpty());
        if (!node->textData().isNull()) {
            check(!isWhitespace(node->textData()));
            (void)node->textDataString();
        }
        const QMap<QString, QString> attributes = node->attributes();
        check(attributes.size() == node->attributeCount());
        for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
            check(node->objectForKey(it.key()) == it.value());
        for (int i = 0; i < node->childCount(); ++i) {
            const QBXMLData* child = node->childAtIndex(i);
            check(child && child->parentData() == node);
            pending.push_back(child);
        }
        check(node->childAtIndex(node->childCount()) == nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kit::setLogSink([](const QString&) {}); // parse errors are expected here
    // Page-size names outside the table are asked of a scripted printing
    // system, never of the real one.
    kit::print::PrinterBackend::setCurrent(std::make_shared<kit::print::FakePrinterBackend>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Small limits so that the caps themselves are exercised too.
    QBXMLParser::Limits limits;
    limits.maxInputBytes = 1 << 20;
    limits.maxDepth = 64;
    limits.maxElements = 10000;
    limits.maxCharacterBytes = 1 << 20;
    std::unique_ptr<QBXMLParser> parser = QBXMLParser::parse(bytes, limits);
    if (parser) {
        check(!parser->hasError());
        check(parser->root() != nullptr);
        check(parser->root()->parentData() == nullptr);
        walk(parser->root());

        // The same tree read as a paper catalogue: every paper it keeps has
        // finite slots and at most the capped number of them.
        std::vector<WFPrintPaperPtr> papers;
        WFPrintController::extractPapers(*parser->root(), papers);
        check(papers.size() <= size_t(WFPrintController::kMaxPapersPerFile));
        for (const WFPrintPaperPtr& paper : papers) {
            check(WFPrintController::passesEditionFilter(*paper));
            check(paper->printLabels().size() <= size_t(WFPrintPaper::kMaxLabelsPerPaper));
            for (const auto& label : paper->printLabels()) {
                const kit::Rect r = label->frame();
                check(std::isfinite(r.minX()) && std::isfinite(r.minY()) && std::isfinite(r.width())
                      && std::isfinite(r.height()));
            }
            (void)paper->description();
        }
    }

    // The importer's reading: a member within its caps, and text only from a
    // document holding a QueryText element.
    kit::ArchiveMemberReadOptions member;
    member.maxSize = 64 << 10;
    member.maxMembersPassed = 64;
    member.deadline = QDeadlineTimer(2000);
    if (const std::optional<QByteArray> data = kit::Archive::readMemberData(bytes, "design", "data.xml", member))
        check(data->size() <= member.maxSize);
    if (UnwrappedXMLContentFrom(bytes))
        check(bytes.contains("QueryText"));

    // The same bytes as a string value, once escaped, must always read back
    // from an element: unchanged but for the characters XML cannot hold.
    const QString value = QString::fromUtf8(bytes);
    const QByteArray escaped = escapeString(value).toUtf8();
    auto again = QBXMLParser::parse("<a v=\"" + escaped + "\">" + escaped + "</a>");
    check(again != nullptr);
    QString expected;
    for (QChar c : value) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF)
            continue;
        expected += c;
    }
    if (isWhitespace(expected))
        check(again->root()->textData().isNull());
    else
        check(again->root()->textDataString() == expected);
    return 0;
}
