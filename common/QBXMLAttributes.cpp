/*
 * Keeps an element's attributes as one byte array of NUL-ended names and values, with a table of
 * offsets into it. Both fromPacked and insert set the bytes and then call index(), because
 * look-ups and walks find their way through the offsets. Searching compares the key with the raw
 * bytes and hands out views, which value and toMap decode into strings. Such views point into the
 * packed bytes, so take what you need from them before the next insert.
 */
#include "common/QBXMLAttributes.h"

#include <type_traits>

namespace {

void appendPair(QByteArray& packed, QByteArrayView name, QByteArrayView value)
{
    packed.append(name);
    packed.append('\0');
    packed.append(value);
    packed.append('\0');
}

// Up to the first NUL: the packed form cannot hold one inside a name or value.
QByteArray cutAtNul(const QString& s)
{
    QByteArray bytes = s.toUtf8();
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

// Names are almost always ASCII and looked up by ASCII keys: compared byte
// for byte (or byte against UTF-16 unit) without decoding; anything else
// goes through Qt's comparison.
bool sameName(QUtf8StringView name, QAnyStringView key)
{
    return key.visit([&](auto k) {
        using View = decltype(k);
        if constexpr (!std::is_same_v<View, QStringView> && !std::is_same_v<View, QLatin1StringView>) {
            return name.size() == k.size() && std::memcmp(name.data(), k.data(), size_t(k.size())) == 0;
        } else {
            // Unequal lengths do not yet mean different names: "é" is two bytes in UTF-8 but one
            // UTF-16 unit. Qt's comparison decides here.
            if (name.size() != k.size())
                return QAnyStringView::compare(name, k) == 0;
            for (qsizetype i = 0; i < k.size(); ++i) {
                const unsigned char a = static_cast<unsigned char>(name.data()[i]);
                unsigned b = 0;
                if constexpr (std::is_same_v<View, QStringView>)
                    b = k[i].unicode();
                else
                    b = static_cast<unsigned char>(k.data()[i]);
                // Outside ASCII a byte no longer stands for one unit, so the whole name is
                // compared again from its start.
                if (a >= 0x80 || b >= 0x80)
                    return QAnyStringView::compare(name, k) == 0;
                if (a != b)
                    return false;
            }
            return true;
        }
    });
}

} // namespace

QBXMLAttributes::QBXMLAttributes(std::initializer_list<std::pair<QString, QString>> pairs)
{
    for (const auto& [name, value] : pairs)
        insert(name, value);
}

QBXMLAttributes::QBXMLAttributes(const QMap<QString, QString>& map)
{
    // A QMap runs in key order, so the attributes end up sorted by name.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        insert(it.key(), it.value());
}

QBXMLAttributes QBXMLAttributes::fromPacked(const QByteArray& packed)
{
    QBXMLAttributes a;
    a.packed_ = packed;
    a.index();
    return a;
}

void QBXMLAttributes::index()
{
    // Whole pairs only: bytes after the last complete value are dropped.
    starts_.clear();
    const char* data = packed_.constData();
    const qsizetype size = packed_.size();
    qsizetype at = 0;
    qsizetype whole = 0;
    // Takes one pair per turn. For the six bytes "id\0", "7\0", "x" the first turn stores the
    // starts 0 and 3 and sets whole to 5; the second finds no NUL behind "x" and stops.
    while (at < size) {
        const void* nameEnd = std::memchr(data + at, '\0', size_t(size - at));
        if (!nameEnd)
            break;
        const qsizetype valueStart = static_cast<const char*>(nameEnd) - data + 1;
        // valueStart equals size when the name's NUL is the last byte. There is then nothing to
        // search, and the pair counts as incomplete.
        const void* valueEnd = valueStart < size ? std::memchr(data + valueStart, '\0', size_t(size - valueStart)) : nullptr;
        if (!valueEnd)
            break;
        starts_.append(at);
        starts_.append(valueStart);
        at = static_cast<const char*>(valueEnd) - data + 1;
        whole = at;
    }
    // The cut matters to endOf, which takes the end of the last value from the size of packed_. It
    // is made only when needed, because changing the array would give up the bytes shared with the
    // parsed node.
    if (whole != size)
        packed_.truncate(whole);
}

void QBXMLAttributes::insert(const QString& name, const QString& value)
{
    const QByteArray n = cutAtNul(name);
    QByteArray packed;
    packed.reserve(packed_.size() + n.size() + value.size() + 2);
    // The old pair of this name is left out of the copy and the new one goes to the end, so a
    // replaced attribute moves to the last place.
    forEach([&](QUtf8StringView k, QUtf8StringView v) {
        if (QByteArrayView(k.data(), k.size()) != QByteArrayView(n))
            appendPair(packed, QByteArrayView(k.data(), k.size()), QByteArrayView(v.data(), v.size()));
        return true;
    });
    appendPair(packed, n, cutAtNul(value));
    // Assigned only after the walk, since the views that forEach passes point into the old bytes.
    packed_ = packed;
    index();
}

std::optional<QUtf8StringView> QBXMLAttributes::find(QAnyStringView name) const
{
    return name.visit([&](auto key) -> std::optional<QUtf8StringView> {
        using View = decltype(key);
        if constexpr (!std::is_same_v<View, QStringView> && !std::is_same_v<View, QLatin1StringView>) {
            // The usual look-up, by an ASCII literal: lengths first, then bytes.
            const qsizetype length = key.size();
            for (qsizetype k = 0; k < count(); ++k) {
                const qsizetype start = starts_[2 * k];
                // A value starts one byte behind its name's NUL, so the starts 0 and 3 give a name
                // length of 3 - 1 - 0 = 2, as for "id".
                if (starts_[2 * k + 1] - 1 - start == length
                    && std::memcmp(packed_.constData() + start, key.data(), size_t(length)) == 0)
                    return valueAt(k);
            }
        } else {
            for (qsizetype k = 0; k < count(); ++k)
                if (sameName(nameAt(k), key))
                    return valueAt(k);
        }
        return std::nullopt;
    });
}

QString QBXMLAttributes::value(QAnyStringView name) const
{
    const std::optional<QUtf8StringView> v = find(name);
    return v ? v->toString() : QString();
}

int QBXMLAttributes::size() const
{
    return int(count());
}

QMap<QString, QString> QBXMLAttributes::toMap() const
{
    QMap<QString, QString> map;
    forEach([&](QUtf8StringView k, QUtf8StringView v) {
        map.insert(k.toString(), v.toString());
        return true;
    });
    return map;
}
