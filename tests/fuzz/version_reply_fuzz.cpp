// Feeds arbitrary replies to the version check's reader, with a running
// version taken from the input too. A reply must never crash the reader, and
// the version order it decides with must be a strict order: no version is
// newer than itself, of two versions at most one is newer, and newer is
// transitive.
#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"
#include "shell/WFVersionCheckClient.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool newer(const QString& a, const QString& b)
{
    return WFVersionCheckClient::isNewerVersion(a, b);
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
    // The first line is the running version; the rest is the reply.
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype newline = bytes.indexOf('\n');
    const QString running = QString::fromUtf8(newline < 0 ? bytes : bytes.left(newline));
    const QByteArray reply = newline < 0 ? QByteArray() : bytes.mid(newline + 1);

    const WFVersionCheckClient::Outcome out = WFVersionCheckClient::readReply(reply, running);
    if (out.ok) {
        check(out.code == WFVersionCheckClient::kNewVersion || out.code == WFVersionCheckClient::kUpToDate);
        check((out.code == WFVersionCheckClient::kNewVersion) == newer(out.newVersion, running));
    } else {
        check(out.code == WFVersionCheckClient::kFailedLoading || out.code == WFVersionCheckClient::kFailedNoVersion);
    }

    // The order, on the running version, the reply's version (or the reply
    // as text) and a third version made of the two.
    const QString a = running;
    const QString b = out.ok ? out.newVersion : QString::fromUtf8(reply.left(64));
    const QString c = b + a;
    const QString versions[] = {a, b, c};
    for (const QString& x : versions) {
        check(!newer(x, x));
        for (const QString& y : versions) {
            check(!(newer(x, y) && newer(y, x)));
            for (const QString& z : versions)
                check(!(newer(x, y) && newer(y, z)) || newer(x, z));
        }
    }
    return 0;
}
