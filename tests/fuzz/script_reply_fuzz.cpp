// Feeds arbitrary output to the reader of a helper program's reply, then
// reads the result as the importers do (lists, text, data). A reply must
// never crash the reader, and what it accepts keeps to the reply's limits.
#include "FuzzInput.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/ScriptHost.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <cstdint>

using kit::ScriptHost;

namespace {

// Reads every value down to the depth cap; answers the values seen.
int readAll(const QJsonValue& value, int depth)
{
    fuzz::check(depth <= ScriptHost::kMaxDepth);
    int seen = 1;
    if (const std::optional<QString> text = ScriptHost::textOf(value)) {
        if (value.isString())
            fuzz::check(text->size() <= ScriptHost::kMaxStringBytes);
    }
    if (ScriptHost::isData(value)) {
        fuzz::check(ScriptHost::dataOf(value).size() <= ScriptHost::kMaxDataBytes);
        return seen;
    }
    const QJsonArray list = ScriptHost::listOf(value);
    const QStringList strings = ScriptHost::stringArray(list);
    fuzz::check(strings.size() == list.size());
    for (const QJsonValue& item : list)
        seen += readAll(item, depth + 1);
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            seen += readAll(it.value(), depth + 1);
    }
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    kit::setLogSink([](const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray output(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QJsonValue> result = ScriptHost::parseReply(output);
    if (!result)
        return 0;
    // Items are capped in number (lists and objects count their members).
    fuzz::check(readAll(*result, 1) <= ScriptHost::kMaxItems + 1);
    return 0;
}
