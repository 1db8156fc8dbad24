// Feeds arbitrary bytes to the XML reader and walks the tree it answers.
// Besides not crashing, the reader must keep its own promises: a tree only
// without errors, parents that match, and text that is never blank.
#include "common/QBXMLParser.h"
#include "common/XMLExtensions.h"
#include "kit/foundation/Log.h"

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
    }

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
