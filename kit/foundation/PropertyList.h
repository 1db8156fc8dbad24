// Property lists (XML and binary) as a QVariant tree, over libplist.
//
// The tree uses: QVariantMap (dictionary), QVariantList (array), QString
// (string), QByteArray (data), QDateTime in UTC (date), bool (boolean), qint64
// (integer) and double (real). A keyed-archive UID reads as a one-entry map
// {"CF$UID": qint64}, as it shows in XML. Writing also accepts QStringList,
// QVariantHash, the other integer types (unsigned values up to the qint64
// maximum) and float; anything else is an error, never a silent drop.
// Dates are kept to the second by XML and to the microsecond by binary, within
// the years 1933 to 2069 (32-bit seconds around the format's 2001 epoch);
// a date outside them cannot be written.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

namespace kit {

enum class PlistFormat { Xml, Binary };

class PropertyList {
public:
    // Input larger than this is refused unless the caller passes another cap.
    static constexpr qint64 kDefaultMaxSize = 16 * 1024 * 1024;
    // Containers nested deeper than this are refused (guards the stack).
    static constexpr int kMaxDepth = 256;

    // Parses XML or binary (detected from the bytes). Answers nullopt and sets
    // *error on malformed, empty or oversized input; never crashes.
    static std::optional<QVariant> fromData(const QByteArray& bytes, QString* error = nullptr,
                                            qint64 maxSize = kDefaultMaxSize);
    // Reads a file; a file larger than maxSize is refused before it is read.
    static std::optional<QVariant> readFile(const QString& path, QString* error = nullptr,
                                            qint64 maxSize = kDefaultMaxSize);

    // Serialises a tree. Answers nullopt and sets *error when the tree holds a
    // value that has no property-list form (or a map key that is not text).
    static std::optional<QByteArray> toData(const QVariant& value, PlistFormat format = PlistFormat::Xml,
                                            QString* error = nullptr);
    // Writes atomically: a temporary file in the same folder, then a rename
    // over `path`. The file gets `mode` less the process umask (as open(2)
    // does); pass 0600 for files that hold anything private. The folder must
    // exist. Answers false and sets *error on failure; the old file is then
    // left as it was.
    static bool writeFile(const QString& path, const QVariant& value, PlistFormat format = PlistFormat::Xml,
                          int mode = 0666, QString* error = nullptr);

    // True when `value` (recursively) has a property-list form.
    static bool isPropertyList(const QVariant& value);
};

} // namespace kit
