// An element's attributes as the XML reader keeps them: UTF-8, packed as
// "name\0value\0" per attribute in document order. Reading a design looks up a
// handful of attributes per item; doing that on the packed bytes, shared with
// the parsed node, spares a dictionary of decoded strings per item. Values
// come out as UTF-8 views (numbers are parsed from them directly) or, on
// request, as strings.
#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QUtf8StringView>
#include <QVarLengthArray>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <utility>

class QBXMLAttributes {
public:
    QBXMLAttributes() = default;
    // Built by hand (tests, callers without a parsed element); a later pair
    // with the same name replaces the earlier one, as in a dictionary.
    QBXMLAttributes(std::initializer_list<std::pair<QString, QString>> pairs);
    QBXMLAttributes(const QMap<QString, QString>& map);

    // Shares the packed bytes of a parsed element. Bytes that do not end in
    // NUL are cut back to the last whole pair.
    static QBXMLAttributes fromPacked(const QByteArray& packed);

    // Sets the value of a name, replacing any earlier value. A NUL in either
    // ends it there (XML text holds none).
    void insert(const QString& name, const QString& value);

    // The value's UTF-8 bytes, or nothing when there is no such attribute.
    // The view lives as long as these attributes.
    std::optional<QUtf8StringView> find(QAnyStringView name) const;
    bool contains(QAnyStringView name) const { return find(name).has_value(); }
    // The value decoded, or a null string when absent (as QMap::value).
    QString value(QAnyStringView name) const;

    int size() const;
    bool isEmpty() const { return packed_.isEmpty(); }
    // Name to value, for code that wants a dictionary.
    QMap<QString, QString> toMap() const;
    const QByteArray& packed() const { return packed_; }

    // Calls f(name, value) for each attribute in order; f answers false to stop.
    template <typename F>
    void forEach(F&& f) const
    {
        for (qsizetype k = 0; k < count(); ++k)
            if (!f(nameAt(k), valueAt(k)))
                return;
    }

private:
    // Where each name and value starts: pair k's name at starts_[2k], its
    // value at starts_[2k + 1]; each ends one byte (its NUL) before the next
    // start, the last one before the end of the bytes.
    void index();
    qsizetype count() const { return starts_.size() / 2; }
    qsizetype endOf(qsizetype i) const { return (i + 1 < starts_.size() ? starts_[i + 1] : packed_.size()) - 1; }
    QUtf8StringView nameAt(qsizetype k) const
    {
        return QUtf8StringView(packed_.constData() + starts_[2 * k], endOf(2 * k) - starts_[2 * k]);
    }
    QUtf8StringView valueAt(qsizetype k) const
    {
        return QUtf8StringView(packed_.constData() + starts_[2 * k + 1], endOf(2 * k + 1) - starts_[2 * k + 1]);
    }

    QByteArray packed_;
    QVarLengthArray<qsizetype, 32> starts_;
};
