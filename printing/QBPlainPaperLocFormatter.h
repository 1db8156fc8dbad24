// Shows the plain-paper manufacturers and papers in the user's language:
// "Plain Paper (US)" and "Plain Paper (A4)" as a whole through the string
// table, and "Plain Paper" inside any other name.
#pragma once

#include <QString>
#include <QVariant>
#include <optional>

inline constexpr char kQBPlainPaperUS[] = "Plain Paper (US)";
inline constexpr char kQBPlainPaperA4[] = "Plain Paper (A4)";
inline constexpr char kQBPlainPaperWords[] = "Plain Paper";

class QBPlainPaperLocFormatter {
public:
    static const QBPlainPaperLocFormatter& plainPaperLocFormatter();

    static bool isPlainPaperManufacturer(const QString& name);
    // Every "Plain Paper" replaced by the localized "Plain Paper".
    static QString localizePlainPaperInString(const QString& text);

    // None for a value that is not a string.
    std::optional<QString> stringForObjectValue(const QVariant& value) const;
    // The object value of a text: a copy of it; always succeeds.
    bool getObjectValue(QVariant* value, const QString& text, QString* errorDescription) const;
};
