#include "model/QBUUID.h"

#include <QUuid>
#include <atomic>

namespace {

std::atomic<quint64> nextSerial{1};

const char* const kDescriptionFormat = "<QBUUID: %08X>: %@";

} // namespace

QBUUID::QBUUID() : serial_(nextSerial.fetch_add(1)) {}

QBUUID::QBUUID(const QString& uuidString) : uuidString_(uuidString), serial_(nextSerial.fetch_add(1)) {}

// A copy is a new object: the string is shared, the serial is its own.
QBUUID::QBUUID(const QBUUID& other) : uuidString_(other.uuidString_), serial_(nextSerial.fetch_add(1)) {}

QBUUID& QBUUID::operator=(const QBUUID& other)
{
    uuidString_ = other.uuidString_;
    return *this;
}

QBUUID QBUUID::uuid()
{
    return QBUUID(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

QBUUID QBUUID::uuidWithString(const QString& uuidString) { return QBUUID(uuidString); }

bool QBUUID::isEqual(const QBUUID& other) const
{
    // Two identifiers without a string are equal, so equality stays
    // reflexive for containers.
    if (uuidString_.isNull() || other.uuidString_.isNull())
        return uuidString_.isNull() && other.uuidString_.isNull();
    return uuidString_ == other.uuidString_;
}

size_t QBUUID::hash() const { return uuidString_.isNull() ? 0 : ::qHash(uuidString_); }

QString QBUUID::description() const
{
    // The serial stands where the format names the object's address.
    QString line = QString::fromLatin1(kDescriptionFormat);
    line.replace(QLatin1String("%08X"), QString::number(serial_, 16).toUpper().rightJustified(8, QLatin1Char('0')));
    line.replace(QLatin1String("%@"), uuidString_);
    return line;
}
