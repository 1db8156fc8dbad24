#include "common/XMLExtensions.h"

#include "common/ByteAppend.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// What appendEscapedUtf8 does with each byte: 0 copies it, 1 replaces or
// drops it (what charNeedsEscaping says of an ASCII unit), 2 (beyond ASCII)
// sends the whole text the string path's way.
struct EscapeClasses {
    unsigned char of[256];
    constexpr EscapeClasses() : of()
    {
        for (int c = 0; c < 256; ++c)
            of[c] = c >= 0x80 ? 2
                    : c < 0x20 ? (c != '\t' && c != '\n' ? 1 : 0)
                    : (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') ? 1 : 0;
    }
};
constexpr EscapeClasses kEscapeClasses;

// The index of the first byte from `i` on that is not copied as it is (`n`
// when there is none), sixteen bytes at a time where SSE2 is there: RTF is
// long runs of plain ASCII.
qsizetype firstToEscape(const unsigned char* data, qsizetype i, qsizetype n)
{
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>');
    const __m128i quot = _mm_set1_epi8('"'), apos = _mm_set1_epi8('\'');
    while (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        // Signed: bytes beyond ASCII count as below the space too.
        __m128i hit = _mm_cmplt_epi8(v, space);
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)));
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, quot)));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, apos));
        if (const int mask = _mm_movemask_epi8(hit)) {
            // A tab or a line feed stops the scan but stays as it is.
            i += __builtin_ctz(unsigned(mask));
            if (kEscapeClasses.of[data[i]] != 0)
                return i;
            ++i;
            continue;
        }
        i += 16;
    }
#endif
    while (i < n && kEscapeClasses.of[data[i]] == 0)
        ++i;
    return i;
}

} // namespace

void appendEscapedUtf8(QByteArray& out, QByteArrayView utf8)
{
    const qsizetype start = out.size();
    const auto* data = reinterpret_cast<const unsigned char*>(utf8.data());
    const qsizetype n = utf8.size();
    qsizetype plain = 0;
    for (qsizetype i = 0;; ++i) {
        i = firstToEscape(data, i, n);
        if (i == n)
            break;
        const unsigned char c = data[i];
        if (kEscapeClasses.of[c] == 2) {
            // Beyond ASCII: decoding decides about malformed bytes and
            // non-characters exactly as the string path does.
            out.truncate(start);
            out += escapeString(QString::fromUtf8(utf8)).toUtf8();
            return;
        }
        appendBytes(out, utf8.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '&': appendLiteral(out, "&amp;"); break;
        case '<': appendLiteral(out, "&lt;"); break;
        case '>': appendLiteral(out, "&gt;"); break;
        case '"': appendLiteral(out, "&quot;"); break;
        case '\'': appendLiteral(out, "&apos;"); break;
        case '\r': appendLiteral(out, "&#13;"); break;
        default: break; // a forbidden unit is dropped
        }
    }
    appendBytes(out, utf8.data() + plain, n - plain);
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
