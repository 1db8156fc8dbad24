/*
 * Turns paper and manufacturer names into display text by looking for the plain-paper words; the
 * reverse direction hands the text back as it is, so a localized name is not translated back.
 */
#include "printing/QBPlainPaperLocFormatter.h"

#include "common/QBLocalizedString.h"

const QBPlainPaperLocFormatter& QBPlainPaperLocFormatter::plainPaperLocFormatter()
{
    static const QBPlainPaperLocFormatter formatter;
    return formatter;
}

bool QBPlainPaperLocFormatter::isPlainPaperManufacturer(const QString& name)
{
    return name == QLatin1String(kQBPlainPaperUS) || name == QLatin1String(kQBPlainPaperA4);
}

QString QBPlainPaperLocFormatter::localizePlainPaperInString(const QString& text)
{
    QString out = text;
    return out.replace(QLatin1String(kQBPlainPaperWords), QBLocalizedString(QLatin1String(kQBPlainPaperWords)));
}

std::optional<QString> QBPlainPaperLocFormatter::stringForObjectValue(const QVariant& value) const
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString();
    if (!text.contains(QLatin1String(kQBPlainPaperWords)))
        return text;
    // Tested before the replacement, because "Plain Paper (US)" also contains the shorter words
    // and would otherwise have just that part translated.
    if (isPlainPaperManufacturer(text))
        return QBLocalizedString(text);
    return localizePlainPaperInString(text);
}

bool QBPlainPaperLocFormatter::getObjectValue(QVariant* value, const QString& text, QString*) const
{
    if (value)
        *value = QString(text);
    return true;
}
