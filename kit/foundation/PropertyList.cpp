/*
 * Converts between property lists, XML or binary, and QVariant trees, with libplist doing the
 * parsing and encoding. Reading passes through fromData: size limits first, then a structural
 * check of the raw bytes (expat for XML, a walk over the object table for binary), then libplist,
 * and last toVariant. Writing runs the other way: fromVariant builds a libplist tree, refusing
 * values the chosen format cannot hold, and toData encodes it. The file functions put the file
 * manager at either end. The structural check has to stay ahead of libplist, because toVariant's
 * own depth limit applies only once the tree has been built.
 */
#include "kit/foundation/PropertyList.h"

#include "kit/foundation/FileManager.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <expat.h>
#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>
#include <sys/stat.h>

namespace kit {

namespace {

constexpr char kUidKey[] = "CF$UID";
constexpr char kBinaryMagic[] = "bplist";

// plist_free releases a node together with its children, so a PlistPtr may hold only a root or a
// node not yet attached to a parent.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// For buffers and iterators that libplist allocates with malloc and leaves to the caller to free.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Malloced = std::unique_ptr<T, FreeDeleter>;

// The reference date of property lists: 2001-01-01 00:00:00 UTC.
const QDateTime& epoch2001()
{
    // Fixed to UTC, so that differences measured from it do not shift with the machine's time
    // zone.
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch;
}

void setError(QString* error, const QString& message)
{
    // Callers may pass null when they want only the yes or no, as isPropertyList does.
    if (error)
        *error = message;
}

// Checks XML text structurally with expat before libplist sees it:
// libplist's reader recurses without a limit and reads some values
// silently wrong, so anything it would not read exactly is refused here.
// Answers the depth of the deepest container, or -1 (with *error) for a
// document that is malformed or holds a value that cannot be read exactly:
// an integer outside 64 bits, a date outside the range libplist stores,
// data that is not base64.
struct XmlCheck {
    // Containers open at this moment: start raises it and end lowers it. The highest value reached
    // stays in deepest, so an array holding one dict gives 2, and a lone string gives 0.
    int depth = 0;
    int deepest = 0;
    // True only inside an integer, date or data element, whose text valueReadsExactly will judge;
    // the text of other elements is not gathered.
    bool collecting = false;
    QByteArray element;
    QByteArray text;
    QString problem;
    XML_Parser parser = nullptr;

    // Ends the parse for good and keeps the first reason. Expat may still deliver a callback after
    // XML_StopParser, such as the end of an empty element, and a later complaint must not replace
    // the one that stopped it.
    void stop(const QString& why)
    {
        if (problem.isEmpty())
            problem = why;
        XML_StopParser(parser, XML_FALSE);
    }

    static void XMLCALL start(void* self, const XML_Char* name, const XML_Char**)
    {
        auto* c = static_cast<XmlCheck*>(self);
        if (std::strcmp(name, "dict") == 0 || std::strcmp(name, "array") == 0) {
            c->deepest = std::max(c->deepest, ++c->depth);
            if (c->depth > PropertyList::kMaxDepth)
                c->stop(QStringLiteral("property list nested too deeply"));
        }
        c->collecting = std::strcmp(name, "integer") == 0 || std::strcmp(name, "date") == 0
                        || std::strcmp(name, "data") == 0;
        c->element = name;
        // Clearing at each start tag keeps text from an earlier element, or blanks between
        // elements, out of the next value.
        c->text.clear();
    }

    static void XMLCALL end(void* self, const XML_Char* name)
    {
        auto* c = static_cast<XmlCheck*>(self);
        if (std::strcmp(name, "dict") == 0 || std::strcmp(name, "array") == 0)
            --c->depth;
        if (c->collecting && c->element == name && !c->valueReadsExactly())
            c->stop(QStringLiteral("property list holds a %1 that cannot be read exactly")
                        .arg(QString::fromUtf8(c->element)));
        c->collecting = false;
    }

    static void XMLCALL characters(void* self, const XML_Char* s, int length)
    {
        auto* c = static_cast<XmlCheck*>(self);
        if (c->collecting) {
            // Expat may deliver one value in several pieces, so the pieces are joined here and the
            // limit applies to their sum: 1 << 26 is 67,108,864 bytes.
            if (c->text.size() + length > (1 << 26))
                c->stop(QStringLiteral("property list value too long"));
            else
                c->text.append(s, length);
        }
    }

    // Called only for the three elements that start collects, so whatever is neither an integer
    // nor a date is treated as data at the end.
    bool valueReadsExactly() const
    {
        const QByteArray t = text.trimmed();
        if (element == "integer") {
            QByteArray digits = t;
            const bool negative = digits.startsWith('-');
            if (negative || digits.startsWith('+'))
                digits.remove(0, 1);
            // A first bound on length; toLongLong below decides the range. 9223372036854775807
            // passes and 9223372036854775808 fails, though both have 19 digits. The loop between
            // them admits decimal digits only, so a form such as 0x1F is refused.
            if (digits.isEmpty() || digits.size() > 20)
                return false;
            for (char ch : digits)
                if (ch < '0' || ch > '9')
                    return false;
            bool ok = false;
            (void)t.toLongLong(&ok, 10);
            return ok;
        }
        if (element == "date") {
            const QDateTime when = QDateTime::fromString(QString::fromLatin1(t), Qt::ISODate);
            // The Z is required because without it Qt would take the time as local, and the same
            // file would mean different moments on different machines.
            if (!when.isValid() || !t.endsWith('Z'))
                return false;
            const qint64 seconds = epoch2001().secsTo(when);
            // The seconds must fit a signed 32-bit number counted from 2001, so the last date
            // accepted is 2069-01-19T03:14:07Z.
            return seconds >= std::numeric_limits<int32_t>::min() && seconds <= std::numeric_limits<int32_t>::max();
        }
        // data: base64, blanks allowed between the characters.
        QByteArray compact;
        // Long data is usually wrapped and indented in XML, and the strict decoding below would
        // refuse those blanks, so they are taken out first.
        compact.reserve(t.size());
        for (char ch : t)
            if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r')
                compact.append(ch);
        return QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors).decodingStatus
               == QByteArray::Base64DecodingStatus::Ok;
    }
};

// Runs XmlCheck over the whole document in one call. XML_TRUE marks the input as complete, so an
// element left open is an error. A document nested too deeply answers -1 with its own message, not
// a large depth.
int xmlNestingDepth(const QByteArray& bytes, QString* error)
{
    XmlCheck check;
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                                         &XML_ParserFree);
    if (!parser) {
        setError(error, QStringLiteral("out of memory"));
        return -1;
    }
    check.parser = parser.get();
    XML_SetUserData(parser.get(), &check);
    XML_SetElementHandler(parser.get(), &XmlCheck::start, &XmlCheck::end);
    XML_SetCharacterDataHandler(parser.get(), &XmlCheck::characters);
    const XML_Status status = XML_Parse(parser.get(), bytes.constData(), int(bytes.size()), XML_TRUE);
    // Looked at before the status: a stopped parse also reports an error, and the general message
    // would hide the specific reason.
    if (!check.problem.isEmpty()) {
        setError(error, check.problem);
        return -1;
    }
    if (status != XML_STATUS_OK) {
        setError(error, QStringLiteral("malformed XML property list"));
        return -1;
    }
    return check.deepest;
}

// Depth of the deepest container of a binary list, walking the object table
// with an explicit stack so that a hostile file cannot exhaust ours. Answers
// -1 when the structure is not one the parser should be given.
int binaryNestingDepth(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qint64 size = bytes.size();
    // Room for the 8-byte header and the 32-byte trailer; anything shorter would put the trailer
    // pointer before the data.
    if (size < 8 + 32)
        return -1;
    const unsigned char* trailer = data + size - 32;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    // Reads n bytes as a big-endian number, so the bytes 01 02 give 258. Callers keep n at 8 or
    // less, which is what fits the result.
    auto be = [](const unsigned char* p, int n) {
        quint64 v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    };
    const quint64 objectCount = be(trailer + 8, 8);
    const quint64 topObject = be(trailer + 16, 8);
    const quint64 tableOffset = be(trailer + 24, 8);
    // These bounds are what make offsetOf valid for every index below objectCount. The count is
    // compared with the file size before it is multiplied, so the product cannot overflow and slip
    // past the last comparison.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || objectCount == 0
        || topObject >= objectCount || tableOffset >= quint64(size - 32)
        || objectCount > quint64(size) || tableOffset + objectCount * quint64(offsetSize) > quint64(size - 32))
        return -1;
    // Objects lie between the header and the offset table, so no object may read past the start of
    // that table.
    const quint64 objectsEnd = tableOffset;
    auto offsetOf = [&](quint64 index) { return be(data + tableOffset + index * offsetSize, offsetSize); };

    // Children of a container object, or an empty list for scalars.
    auto children = [&](quint64 index, bool* ok) {
        std::vector<quint64> refs;
        const quint64 off = offsetOf(index);
        if (off < 8 || off >= objectsEnd) {
            *ok = false;
            return refs;
        }
        const unsigned char marker = data[off];
        const int kind = marker >> 4;
        if (kind == 0x1) {
            // Integers: 1, 2, 4 or 8 bytes, or 16 holding a value that fits
            // 64 bits signed; libplist reads anything else wrong.
            const int n = 1 << (marker & 0x0F);
            if (n > 16 || off + 1 + quint64(n) > objectsEnd) {
                *ok = false;
                return refs;
            }
            if (n == 16) {
                const quint64 high = be(data + off + 1, 8);
                const quint64 low = be(data + off + 9, 8);
                // The high half must merely extend the sign of the low half: all zeros with the
                // top bit of low clear, or all ones with it set. Thus sixteen FF bytes are -1 and
                // accepted, while a high half of 1 is refused.
                const bool fits = (high == 0 && low <= quint64(std::numeric_limits<qint64>::max()))
                                  || (high == ~quint64(0) && (low >> 63) == 1);
                if (!fits)
                    *ok = false;
            }
            return refs;
        }
        if (marker == 0x33) {
            // Dates: seconds since 2001 as a double, which libplist turns
            // into 32 bits; one it cannot hold would read as another date.
            if (off + 9 > objectsEnd) {
                *ok = false;
                return refs;
            }
            const quint64 raw = be(data + off + 1, 8);
            double seconds = 0;
            // Copies the bits into a double; a pointer cast would break the aliasing rules.
            std::memcpy(&seconds, &raw, sizeof seconds);
            // The fraction is cut off later, so anything below 2147483648 still fits, 2147483647.5
            // included. The finite test is needed because NaN would pass both comparisons.
            if (!std::isfinite(seconds) || seconds < double(std::numeric_limits<int32_t>::min())
                || seconds >= double(std::numeric_limits<int32_t>::max()) + 1.0)
                *ok = false;
            return refs;
        }
        const bool isText = kind == 0x5 || kind == 0x6;
        // Only text, arrays (0xA), sets (0xC) and dictionaries (0xD) go on from here; the
        // remaining kinds count as leaves without children.
        if (kind != 0xA && kind != 0xC && kind != 0xD && !isText)
            return refs;
        quint64 count = marker & 0x0F;
        quint64 pos = off + 1;
        // A low nibble of 15 means the count did not fit and follows as an integer object. The
        // bytes AF 10 14 start an array of 20 entries: n is 1, count is 0x14, and pos moves to off
        // + 3.
        if (count == 0x0F) {
            if (pos >= objectsEnd || (data[pos] >> 4) != 0x1) {
                *ok = false;
                return refs;
            }
            const int n = 1 << (data[pos] & 0x0F);
            if (n > 8 || pos + 1 + n > objectsEnd) {
                *ok = false;
                return refs;
            }
            count = be(data + pos + 1, n);
            pos += 1 + n;
        }
        if (isText) {
            // libplist aborts on text holding a NUL character; refuse it here.
            const quint64 width = kind == 0x6 ? 2 : 1;
            // The count is bounded by the file size first, so doubling it for two-byte text cannot
            // wrap round.
            if (count > quint64(size) || pos + count * width > objectsEnd) {
                *ok = false;
                return refs;
            }
            for (quint64 i = 0; i < count; ++i) {
                const unsigned char* unit = data + pos + i * width;
                // In two-byte text a single zero byte is normal: "A" is 00 41. Only a unit with
                // both bytes zero is a NUL.
                if (unit[0] == 0 && (width == 1 || unit[1] == 0)) {
                    *ok = false;
                    return refs;
                }
            }
            return refs;
        }
        // A container may name one object many times ([true, true, ...]),
        // so only the bytes bound its entries.
        if (count > quint64(size)) {
            *ok = false;
            return refs;
        }
        // A dictionary stores a reference for each key and one for each value, so 3 pairs are 6
        // entries. The keys are walked like the values.
        const quint64 entries = kind == 0xD ? count * 2 : count;
        if (pos + entries * quint64(refSize) > objectsEnd) {
            *ok = false;
            return refs;
        }
        refs.reserve(entries);
        for (quint64 i = 0; i < entries; ++i) {
            const quint64 ref = be(data + pos + i * refSize, refSize);
            if (ref >= objectCount) {
                *ok = false;
                return std::vector<quint64>();
            }
            refs.push_back(ref);
        }
        return refs;
    };

    // Depth-first walk; a reference back to an object on the current path is
    // a cycle and refused.
    struct Frame {
        quint64 index;
        std::vector<quint64> refs;
        // Position of the next reference to follow, which lets the walk resume here after a
        // child's frame is popped.
        size_t next = 0;
    };
    std::vector<Frame> stack;
    // One flag per object, set while its frame is on the stack and cleared when it is popped. An
    // object used twice side by side is therefore allowed; one that contains itself is not.
    std::vector<char> onPath(objectCount, 0);
    bool ok = true;
    stack.push_back({topObject, children(topObject, &ok)});
    onPath[topObject] = 1;
    int deepest = 1;
    quint64 visits = 0;
    while (!stack.empty() && ok) {
        Frame& top = stack.back();
        if (top.next == top.refs.size()) {
            onPath[top.index] = 0;
            stack.pop_back();
            continue;
        }
        // The position advances before the push further down, which may move the frames in memory
        // and leave top dangling; top must not be used after that push.
        const quint64 child = top.refs[top.next++];
        if (onPath[child])
            return -1;
        // Shared subtrees could make the walk exponential; bound the work.
        if (++visits > 4 * quint64(size) + 1024)
            return -1;
        std::vector<quint64> refs = children(child, &ok);
        // Leaves and empty containers get no frame, so they add nothing to the depth. A failed
        // check lands here too, and the loop condition then ends the walk.
        if (refs.empty())
            continue;
        onPath[child] = 1;
        stack.push_back({child, std::move(refs)});
        deepest = std::max(deepest, int(std::min<size_t>(stack.size(), std::numeric_limits<int>::max())));
        // Returns a depth above the limit instead of -1, so that fromData can report nesting and
        // not a malformed list.
        if (deepest > PropertyList::kMaxDepth)
            return deepest;
    }
    return ok ? deepest : -1;
}

// Copies a libplist tree into QVariants by recursion. The nodes stay the property of the caller's
// root. The root has depth 1 and each container adds one; scalars are held to the limit as well.
// One failing item fails the whole tree.
std::optional<QVariant> toVariant(plist_t node, int depth, QString* error)
{
    if (depth > PropertyList::kMaxDepth) {
        setError(error, QStringLiteral("property list nested too deeply"));
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return QVariant(v != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // Negative numbers arrive as their 64-bit pattern, and the cast restores them: all bits
        // set becomes -1. fromVariant makes the opposite cast.
        return QVariant(qint64(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return QVariant(v);
    }
    case PLIST_STRING: {
        char* raw = nullptr;
        plist_get_string_val(node, &raw);
        Malloced<char> s(raw);
        return QVariant(QString::fromUtf8(raw ? raw : ""));
    }
    case PLIST_DATA: {
        char* raw = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &raw, &length);
        Malloced<char> d(raw);
        // The length comes from libplist because data may hold zero bytes, which would cut short a
        // C string.
        return QVariant(raw ? QByteArray(raw, qsizetype(length)) : QByteArray());
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // libplist answers the seconds cut towards zero and the size of the
        // fraction without its sign, so the sign comes from the seconds; in
        // the one second on either side of the reference date it is lost,
        // and such a date is refused rather than read as its mirror image.
        // Rounded to the millisecond: a binary date is a double, whose
        // microseconds may come out a hair below what was written.
        if (sec == 0 && usec != 0) {
            setError(error, QStringLiteral("property list holds a date that cannot be read exactly"));
            return std::nullopt;
        }
        const qint64 fraction = std::llround(usec / 1000.0);
        // With -1 second and 500,000 microseconds the fraction is 500 and the sum is -1500 ms, a
        // second and a half before the reference date. Adding the fraction unsigned would give
        // -500 ms.
        return QVariant(epoch2001().addMSecs(qint64(sec) * 1000 + (sec < 0 ? -fraction : fraction)));
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        // QVariant has no type for a UID, so it becomes a map with one entry: UID 5 reads as
        // kUidKey with the value 5.
        return QVariant(QVariantMap{{QLatin1String(kUidKey), QVariant(qint64(v))}});
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            auto item = toVariant(plist_array_get_item(node, i), depth + 1, error);
            if (!item)
                return std::nullopt;
            list.append(std::move(*item));
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        // Frees the iterator on the early return for a failed item as well as at the end of the
        // loop.
        Malloced<void> iterOwner(it);
        for (;;) {
            char* rawKey = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &rawKey, &value);
            Malloced<char> key(rawKey);
            // A null value marks the end of the dictionary.
            if (!value)
                break;
            auto item = toVariant(value, depth + 1, error);
            if (!item)
                return std::nullopt;
            map.insert(QString::fromUtf8(rawKey ? rawKey : ""), std::move(*item));
        }
        return QVariant(map);
    }
    default:
        setError(error, QStringLiteral("property list holds a value of unknown type"));
        return std::nullopt;
    }
}

// XML 1.0 has no form for most control characters, for U+FFFE and U+FFFF,
// or for a lone surrogate; the XML writer would drop them without a word.
bool fitsXml(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
        if (c == 0xFFFE || c == 0xFFFF)
            return false;
        // A character beyond U+FFFF takes two units, a high one followed by a low one. The pair is
        // accepted together and the extra step skips its second half, which would otherwise be
        // taken for a lone surrogate.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text.at(i + 1).unicode()))
                return false;
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

// Text has no NUL inside for libplist, which takes C strings.
bool checkText(const QString& text, bool forXml, QString* error)
{
    if (text.contains(QChar(0))) {
        setError(error, QStringLiteral("text with a NUL character has no property-list form"));
        return false;
    }
    if (forXml && !fitsXml(text)) {
        setError(error, QStringLiteral("text with control characters cannot be written as XML"));
        return false;
    }
    return true;
}

// Builds a libplist tree that the caller owns. Null always means failure. On an early return the
// PlistPtr of each level frees what was built so far, so no partial tree escapes.
PlistPtr fromVariant(const QVariant& value, int depth, bool forXml, QString* error)
{
    if (depth > PropertyList::kMaxDepth) {
        setError(error, QStringLiteral("value nested too deeply for a property list"));
        return nullptr;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return PlistPtr(plist_new_bool(value.toBool() ? 1 : 0));
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
        return PlistPtr(plist_new_uint(uint64_t(value.toLongLong())));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const quint64 v = value.toULongLong();
        // Stored as it is, such a number would read back negative through toVariant's signed cast:
        // 2^63 would become -2^63.
        if (v > quint64(std::numeric_limits<qint64>::max())) {
            setError(error, QStringLiteral("integer too large for a property list"));
            return nullptr;
        }
        return PlistPtr(plist_new_uint(v));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return PlistPtr(plist_new_real(value.toDouble()));
    case QMetaType::QString: {
        const QString text = value.toString();
        if (!checkText(text, forXml, error))
            return nullptr;
        return PlistPtr(plist_new_string(text.toUtf8().constData()));
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return PlistPtr(plist_new_data(bytes.constData(), uint64_t(bytes.size())));
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid()) {
            setError(error, QStringLiteral("invalid date"));
            return nullptr;
        }
        const qint64 ms = epoch2001().msecsTo(dt);
        qint64 sec = ms / 1000;
        qint64 msRest = ms % 1000;
        // Division cuts towards zero, so the rest of a time before 2001 is negative. This moves it
        // to a positive rest on the earlier second: -1500 ms gives -1 and -500, then -2 and 500.
        if (msRest < 0) {
            msRest += 1000;
            --sec;
        }
        if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max()) {
            setError(error, QStringLiteral("date out of the property-list range"));
            return nullptr;
        }
        // Within a second of the reference date a fraction would read
        // back with the wrong sign (see toVariant); XML keeps whole seconds.
        if (!forXml && (sec == -1 || sec == 0) && msRest != 0) {
            setError(error, QStringLiteral("date has no exact binary property-list form"));
            return nullptr;
        }
        // XML holds whole seconds: the fraction is dropped here, so the date
        // is cut to its second in one direction whatever its sign.
        return PlistPtr(plist_new_date(int32_t(sec), forXml ? 0 : int32_t(msRest * 1000)));
    }
    // Written as an ordinary array of strings; toVariant answers it as a QVariantList.
    case QMetaType::QStringList: {
        PlistPtr array(plist_new_array());
        for (const QString& s : value.toStringList()) {
            if (!checkText(s, forXml, error))
                return nullptr;
            plist_array_append_item(array.get(), plist_new_string(s.toUtf8().constData()));
        }
        return array;
    }
    case QMetaType::QVariantList: {
        PlistPtr array(plist_new_array());
        for (const QVariant& item : value.toList()) {
            PlistPtr child = fromVariant(item, depth + 1, forXml, error);
            if (!child)
                return nullptr;
            // The array takes the node over, so the pointer gives it up here; keeping it would
            // free the node twice.
            plist_array_append_item(array.get(), child.release());
        }
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        PlistPtr dict(plist_new_dict());
        auto add = [&](const QString& key, const QVariant& item) {
            if (!checkText(key, forXml, error))
                return false;
            PlistPtr child = fromVariant(item, depth + 1, forXml, error);
            if (!child)
                return false;
            plist_dict_set_item(dict.get(), key.toUtf8().constData(), child.release());
            return true;
        };
        if (value.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                if (!add(it.key(), it.value()))
                    return nullptr;
        } else {
            const QVariantHash hash = value.toHash();
            // A hash has no fixed key order, so without sorting the same value could encode to
            // different bytes from one run to the next.
            QStringList keys = hash.keys();
            keys.sort(); // stable output, like a map's
            for (const QString& key : keys)
                if (!add(key, hash.value(key)))
                    return nullptr;
        }
        return dict;
    }
    // Also reached by an invalid QVariant, which has no type name and is reported as "none". Null
    // values therefore cannot be stored, not even inside a list or map.
    default:
        setError(error, QStringLiteral("value of type %1 has no property-list form")
                            .arg(QString::fromLatin1(value.metaType().name() ? value.metaType().name() : "none")));
        return nullptr;
    }
}

} // namespace

std::optional<QVariant> PropertyList::fromData(const QByteArray& bytes, QString* error, qint64 maxSize)
{
    if (bytes.isEmpty()) {
        setError(error, QStringLiteral("empty property list"));
        return std::nullopt;
    }
    // libplist takes the length as 32 bits, so a caller's larger maxSize cannot lift the limit
    // beyond that.
    if (bytes.size() > maxSize || bytes.size() > qint64(std::numeric_limits<uint32_t>::max())) {
        setError(error, QStringLiteral("property list larger than %1 bytes").arg(maxSize));
        return std::nullopt;
    }
    const bool binary = bytes.startsWith(kBinaryMagic);
    // No XML text holds a NUL byte, and libplist aborts on strings with one.
    if (!binary && bytes.contains('\0')) {
        setError(error, QStringLiteral("malformed XML property list"));
        return std::nullopt;
    }
    // Set in advance for the binary check, which has no message of its own; the XML check
    // overwrites it when it fails.
    QString problem = QStringLiteral("malformed binary property list");
    const int depth = binary ? binaryNestingDepth(bytes) : xmlNestingDepth(bytes, &problem);
    if (depth < 0) {
        setError(error, problem);
        return std::nullopt;
    }
    // Reached by binary lists; XML that is too deep has already failed above with the same
    // message.
    if (depth > kMaxDepth) {
        setError(error, QStringLiteral("property list nested too deeply"));
        return std::nullopt;
    }
    plist_t root = nullptr;
    if (binary)
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    else
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
    // Owns the tree before anything can return, so it is freed whether or not toVariant succeeds.
    PlistPtr owner(root);
    if (!root) {
        setError(error, binary ? QStringLiteral("malformed binary property list")
                               : QStringLiteral("malformed XML property list"));
        return std::nullopt;
    }
    return toVariant(root, 1, error);
}

std::optional<QVariant> PropertyList::readFile(const QString& path, QString* error, qint64 maxSize)
{
    FileResult failure;
    const std::optional<QByteArray> bytes = FileManager::defaultManager().contentsAtPath(path, maxSize, &failure);
    if (!bytes) {
        // A file over the limit gets the same message as fromData gives for oversized bytes; other
        // failures keep the file manager's text.
        setError(error, failure.errorCode() == EFBIG ? QStringLiteral("property list larger than %1 bytes").arg(maxSize)
                                                     : failure.message());
        return std::nullopt;
    }
    return fromData(*bytes, error, maxSize);
}

// Encodes the value in memory, so a failure costs nothing but the buffer. The value is checked for
// the format asked for: text with a control character can pass for binary and fail for XML.
std::optional<QByteArray> PropertyList::toData(const QVariant& value, PlistFormat format, QString* error)
{
    PlistPtr root = fromVariant(value, 1, format == PlistFormat::Xml, error);
    if (!root)
        return std::nullopt;
    char* raw = nullptr;
    uint32_t length = 0;
    if (format == PlistFormat::Binary) {
        plist_to_bin(root.get(), &raw, &length);
        // Copies the bytes before libplist's buffer is released. A null buffer gives an empty
        // array, so the one test below covers both a failed encoding and an empty one.
        QByteArray bytes(raw, qsizetype(length));
        plist_to_bin_free(raw);
        if (bytes.isEmpty()) {
            setError(error, QStringLiteral("cannot encode property list"));
            return std::nullopt;
        }
        return bytes;
    }
    plist_to_xml(root.get(), &raw, &length);
    QByteArray bytes(raw, qsizetype(length));
    plist_to_xml_free(raw);
    if (bytes.isEmpty()) {
        setError(error, QStringLiteral("cannot encode property list"));
        return std::nullopt;
    }
    return bytes;
}

bool PropertyList::writeFile(const QString& path, const QVariant& value, PlistFormat format, int mode,
                             QString* error)
{
    // Encoding comes first, so a value without a property-list form never touches the existing
    // file.
    const std::optional<QByteArray> bytes = toData(value, format, error);
    if (!bytes)
        return false;
    // Through the file manager's atomic write, which checks every write, the
    // fsync and the close: a failure (a full disk) leaves the old file as it
    // was and answers false.
    if (const FileResult written = FileManager::defaultManager().createFileAtPath(path, *bytes, mode); !written) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, written.message()));
        return false;
    }
    return true;
}

bool PropertyList::isPropertyList(const QVariant& value)
{
    // Builds the tree by the binary rules and throws it away, so the cost grows with the value. A
    // true answer does not promise that XML will accept the text in it.
    return fromVariant(value, 1, false, nullptr) != nullptr;
}

} // namespace kit
