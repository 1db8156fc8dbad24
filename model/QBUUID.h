// The program's identifier: a UUID kept in its canonical 36-character text
// form (8-4-4-4-12 hexadecimal digits, upper case). Identifiers read from
// files are kept exactly as stored, unchecked.
//
// A value type: copies hold the same string and compare equal. Equality and
// hashing go by the string alone, so identifiers serve as keys of hashes and
// sets. An identifier made without a string equals only other such
// identifiers.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <functional>

class QBUUID {
public:
    // No string.
    QBUUID();
    // Keeps the given string as it stands.
    explicit QBUUID(const QString& uuidString);
    QBUUID(const QBUUID& other);
    QBUUID& operator=(const QBUUID& other);

    // A fresh random identifier.
    static QBUUID uuid();
    // An identifier for a stored string.
    static QBUUID uuidWithString(const QString& uuidString);

    // The string; a null string for an identifier made without one.
    const QString& uuidString() const { return uuidString_; }

    QBUUID copy() const { return QBUUID(*this); }
    bool isEqual(const QBUUID& other) const;
    size_t hash() const;

    // "<QBUUID: %08X>: %@" with this object's serial number (each object
    // gets its own when made) and the string; for log lines only.
    QString description() const;

    friend bool operator==(const QBUUID& a, const QBUUID& b) { return a.isEqual(b); }
    friend bool operator!=(const QBUUID& a, const QBUUID& b) { return !a.isEqual(b); }

private:
    QString uuidString_;
    quint64 serial_;
};

inline size_t qHash(const QBUUID& u, size_t seed = 0) { return seed ^ u.hash(); }

template <>
struct std::hash<QBUUID> {
    size_t operator()(const QBUUID& u) const noexcept { return u.hash(); }
};
