// Feeds arbitrary bytes to the property-list reader (XML and binary). Besides
// not crashing, every value it answers must be read exactly: written again in
// either format, it reads back equal.
#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"

#include <QDateTime>
#include <QDebug>
#include <QVariantList>
#include <QVariantMap>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Equality that holds for NaN as well. XML dates hold whole seconds, so
// with `wholeSeconds` a date equals the same date cut to its second.
bool same(const QVariant& a, const QVariant& b, bool wholeSeconds)
{
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::QDateTime: {
        if (!wholeSeconds)
            return a == b;
        static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        const qint64 ms = epoch.msecsTo(a.toDateTime());
        const qint64 floorSeconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        return epoch.msecsTo(b.toDateTime()) == floorSeconds * 1000;
    }
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        return (std::isnan(x) && std::isnan(y)) || x == y;
    }
    case QMetaType::QVariantList: {
        const QVariantList l = a.toList(), m = b.toList();
        if (l.size() != m.size())
            return false;
        for (qsizetype i = 0; i < l.size(); ++i)
            if (!same(l[i], m[i], wholeSeconds))
                return false;
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap l = a.toMap(), m = b.toMap();
        if (l.size() != m.size())
            return false;
        for (auto it = l.cbegin(); it != l.cend(); ++it)
            if (!m.contains(it.key()) || !same(it.value(), m.value(it.key()), wholeSeconds))
                return false;
        return true;
    }
    default:
        return a == b;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kit::setLogSink([](const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const std::optional<QVariant> value = kit::PropertyList::fromData(bytes, &error, 1 << 20);
    if (!value) {
        check(!error.isEmpty());
        return 0;
    }
    check(kit::PropertyList::isPropertyList(*value));
    for (kit::PlistFormat format : {kit::PlistFormat::Binary, kit::PlistFormat::Xml}) {
        // XML cannot carry every text a binary list holds; the writer says so.
        const std::optional<QByteArray> written = kit::PropertyList::toData(*value, format, &error);
        if (!written) {
            check(format == kit::PlistFormat::Xml);
            continue;
        }
        const std::optional<QVariant> again = kit::PropertyList::fromData(*written, &error, 64 << 20);
        check(again.has_value());
        const bool xml = format == kit::PlistFormat::Xml;
        if (!same(*value, *again, xml) && qEnvironmentVariableIsSet("PLIST_FUZZ_VERBOSE"))
            qWarning() << "read" << *value << "\nwritten and read back" << *again;
        check(same(*value, *again, xml));
    }
    return 0;
}
