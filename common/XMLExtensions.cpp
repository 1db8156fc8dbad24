#include "common/XMLExtensions.h"

namespace {

inline bool isBlankUnit(char16_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

// Units XML 1.0 excludes from documents altogether (the Char production),
// other than surrogates, which are only wrong when unpaired.
inline bool isForbiddenUnit(char16_t c)
{
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
}

inline bool isSpecialUnit(char16_t c)
{
    return c == u'&' || c == u'<' || c == u'>' || c == u'"' || c == u'\'' || c == u'\r';
}

const QString kAmp = QStringLiteral("&amp;");
const QString kLt = QStringLiteral("&lt;");
const QString kGt = QStringLiteral("&gt;");
const QString kQuot = QStringLiteral("&quot;");
const QString kApos = QStringLiteral("&apos;");
const QString kCarriageReturn = QStringLiteral("&#13;");

} // namespace

bool isWhitespace(const QByteArray& bytes)
{
    for (char c : bytes) {
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ')
            return false;
    }
    return true;
}

bool isWhitespace(const QString& string)
{
    for (QChar c : string) {
        if (!isBlankUnit(c.unicode()))
            return false;
    }
    return true;
}

bool charNeedsEscaping(char16_t unit)
{
    return isSpecialUnit(unit) || isForbiddenUnit(unit);
}

bool needsEscaping(const QString& string)
{
    const char16_t* s = reinterpret_cast<const char16_t*>(string.utf16());
    const qsizetype n = string.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (charNeedsEscaping(c))
            return true;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
                ++i;
                continue;
            }
            return true;
        }
        if (QChar::isLowSurrogate(c))
            return true;
    }
    return false;
}

QString escapeStringFor(char16_t unit)
{
    switch (unit) {
    case u'&': return kAmp;
    case u'<': return kLt;
    case u'>': return kGt;
    case u'"': return kQuot;
    case u'\'': return kApos;
    case u'\r': return kCarriageReturn;
    default: return QString();
    }
}

QString escapeString(const QString& string)
{
    if (!needsEscaping(string))
        return string;
    const char16_t* s = reinterpret_cast<const char16_t*>(string.utf16());
    const qsizetype n = string.size();
    QString out;
    out.reserve(11 * n / 10 + 1);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
                out.append(QChar(c));
                out.append(QChar(s[i + 1]));
                ++i;
            }
            continue; // an unpaired high surrogate is dropped
        }
        if (QChar::isLowSurrogate(c))
            continue; // so is an unpaired low one
        if (charNeedsEscaping(c))
            out.append(escapeStringFor(c));
        else
            out.append(QChar(c));
    }
    return out;
}

void appendEscapedUtf8(QByteArray& out, QByteArrayView utf8)
{
    const qsizetype start = out.size();
    out.reserve(start + utf8.size() + utf8.size() / 8);
    const char* data = utf8.data();
    qsizetype plain = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c >= 0x80) {
            // Beyond ASCII: decoding decides about malformed bytes and
            // non-characters exactly as the string path does.
            out.truncate(start);
            out += escapeString(QString::fromUtf8(utf8)).toUtf8();
            return;
        }
        // What charNeedsEscaping says of an ASCII unit.
        const bool escape = c < 0x20 ? (c != '\t' && c != '\n')
                                     : (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'');
        if (!escape)
            continue;
        out.append(data + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\r': out += "&#13;"; break;
        default: break; // a forbidden unit is dropped
        }
    }
    out.append(data + plain, utf8.size() - plain);
}

QString escapeAttributeString(const QString& string)
{
    QString out = escapeString(string);
    if (!out.contains(QLatin1Char('\n')) && !out.contains(QLatin1Char('\t')))
        return out;
    out.replace(QLatin1Char('\n'), QStringLiteral("&#10;"));
    out.replace(QLatin1Char('\t'), QStringLiteral("&#9;"));
    return out;
}
