/*
 * Holds one XML element as a tree node that owns its children and points back to its parent
 * without owning it. Attributes stay in one byte array, which setAttributes fills in one go and
 * setObject rewrites; the readers walk it and decode what they hand out. A builder links a child
 * in two steps: setNodeString records the parent and addChild hands over ownership.
 * xmlRepresentation writes the subtree out again, turning namespace URIs into generated prefixes.
 */
#include "common/QBXMLData.h"

#include "common/XMLExtensions.h"

#include <QAnyStringView>
#include <QHash>
#include <QStringList>
#include <QUtf8StringView>
#include <cstring>

namespace {
const QString kDescriptionFormat = QStringLiteral("QBXMLData %1; #%2 children; attributes: %3");
} // namespace

QBXMLData::QBXMLData() = default;

QBXMLData::~QBXMLData()
{
    // Take the descendants apart level by level on the heap: each node is
    // destroyed only once it holds no children, so no destructor recurses.
    std::vector<std::unique_ptr<QBXMLData>> pending = std::move(children_);
    while (!pending.empty()) {
        std::unique_ptr<QBXMLData> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->children_)
            pending.push_back(std::move(child));
        // Moving the children out leaves empty pointers behind. With the list cleared, the node's
        // own destructor, which runs at the end of this turn, has nothing left to take apart.
        node->children_.clear();
    }
}

void QBXMLData::setNodeString(const QString& name, QBXMLData* parent)
{
    nodeString_ = name;
    parentData_ = parent;
}

void QBXMLData::setTextData(const QByteArray& bytes)
{
    textData_ = bytes;
}

void QBXMLData::addChild(std::unique_ptr<QBXMLData> child)
{
    if (child)
        children_.push_back(std::move(child));
}

namespace {

// Walks the packed attributes; f(name, value) answers false to stop.
template <typename F>
void forEachAttribute(const QByteArray& packed, F&& f)
{
    const char* p = packed.constData();
    const char* end = p + packed.size();
    // The bytes must be whole pairs, as appendPair writes them, because strlen finds each length
    // by the closing NUL. For "id\0" followed by "7\0" the name has 2 bytes and the value 1, and p
    // then stands at 5, the end.
    while (p < end) {
        const qsizetype nameLength = qsizetype(std::strlen(p));
        const char* value = p + nameLength + 1;
        const qsizetype valueLength = qsizetype(std::strlen(value));
        if (!f(QUtf8StringView(p, nameLength), QUtf8StringView(value, valueLength)))
            return;
        p = value + valueLength + 1;
    }
}

void appendPair(QByteArray& packed, QByteArrayView name, QByteArrayView value)
{
    packed.append(name);
    packed.append('\0');
    packed.append(value);
    packed.append('\0');
}

} // namespace

void QBXMLData::setObject(const QString& value, const QString& key)
{
    // Builders get XML text, which holds no NUL; cut at one all the same so
    // that the packed form stays intact.
    const QByteArray name = key.toUtf8().split('\0').constFirst();
    // split gives at least one part even for an empty text, so constFirst has an element to
    // return.
    const QByteArray text = value.toUtf8().split('\0').constFirst();
    QByteArray packed;
    forEachAttribute(attributes_, [&](QUtf8StringView n, QUtf8StringView v) {
        if (QByteArrayView(n.data(), n.size()) != QByteArrayView(name))
            appendPair(packed, QByteArrayView(n.data(), n.size()), QByteArrayView(v.data(), v.size()));
        return true;
    });
    // Appended after the others, so a key set again moves to the end of the document order.
    appendPair(packed, name, text);
    attributes_ = packed;
}

void QBXMLData::setAttributes(const char* const* pairs)
{
    // The lengths are added up first so that the second pass fills one allocation. The pair "id",
    // "7" needs 2 + 1 + 2 = 5 bytes, the last 2 for the NULs. A null array leaves the element
    // without attributes.
    qsizetype total = 0;
    for (const char* const* a = pairs; a && a[0] && a[1]; a += 2)
        total += qsizetype(std::strlen(a[0]) + std::strlen(a[1]) + 2);
    QByteArray packed;
    packed.reserve(total);
    for (const char* const* a = pairs; a && a[0] && a[1]; a += 2)
        appendPair(packed, QByteArrayView(a[0]), QByteArrayView(a[1]));
    attributes_ = packed;
}

namespace {

// Attribute names repeat on every element of a kind: one shared string per
// name and thread, so that making an element's dictionary does not decode
// and allocate each name again.
const QString& sharedName(QUtf8StringView name)
{
    thread_local QHash<QByteArray, QString> names;
    // This key borrows the caller's bytes and serves for the look-up alone, so a known name costs
    // no allocation.
    const QByteArray key = QByteArray::fromRawData(name.data(), name.size());
    auto it = names.constFind(key);
    if (it != names.constEnd())
        return *it;
    // A bounded table: documents with endless distinct names only cost
    // their own conversions.
    if (names.size() >= 4096)
        names.clear();
    // The stored key is a copy of its own, because the borrowed bytes belong to a node that may be
    // gone before the table. The returned reference holds only until a later call changes the
    // table; attributes() copies the string at once.
    return *names.insert(QByteArray(name.data(), name.size()), name.toString());
}

} // namespace

QMap<QString, QString> QBXMLData::attributes() const
{
    QMap<QString, QString> map;
    forEachAttribute(attributes_, [&](QUtf8StringView n, QUtf8StringView v) {
        map.insert(sharedName(n), v.toString());
        return true;
    });
    return map;
}

int QBXMLData::attributeCount() const
{
    int count = 0;
    forEachAttribute(attributes_, [&](QUtf8StringView, QUtf8StringView) {
        ++count;
        return true;
    });
    return count;
}

QBXMLData* QBXMLData::childAtIndex(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    return children_[static_cast<size_t>(index)].get();
}

QString QBXMLData::textDataString() const
{
    if (textData_.isNull())
        return QString();
    return QString::fromUtf8(textData_);
}

std::optional<QString> QBXMLData::objectForKey(const QString& key) const
{
    std::optional<QString> found;
    // The walk stops at the first match. An attribute with an empty value still counts as found,
    // unlike a missing one.
    forEachAttribute(attributes_, [&](QUtf8StringView n, QUtf8StringView v) {
        if (QAnyStringView::compare(n, key) != 0)
            return true;
        found = v.toString();
        return false;
    });
    return found;
}

QString QBXMLData::description() const
{
    QStringList pairs;
    // The map sorts by name, so the attributes are listed in that order and not as the document
    // has them.
    const QMap<QString, QString> map = attributes();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        pairs << QStringLiteral("%1 = \"%2\";").arg(it.key(), it.value());
    const QString attrs = QLatin1Char('{') + pairs.join(QLatin1Char(' ')) + QLatin1Char('}');
    // All three texts are put in by one arg call, so a "%1" inside a name or value is not taken
    // for a place to fill.
    return kDescriptionFormat.arg(nodeString_, QString::number(childCount()), attrs);
}

namespace {

// "URI|local" as a prefixed name, declaring the prefix once per element.
QString qualifiedName(const QString& name, QStringList& uris, QString& declarations)
{
    // The last bar is the separator: a URI may contain one itself, a local XML name cannot.
    const int bar = name.lastIndexOf(QLatin1Char('|'));
    if (bar < 0)
        return name;
    const QString uri = name.left(bar);
    // The place in the list numbers the prefix. The first URI becomes q0 and is declared; a second
    // name with the same URI finds index 0 and reuses q0 without a new declaration.
    int index = int(uris.indexOf(uri));
    if (index < 0) {
        index = int(uris.size());
        uris.append(uri);
        declarations += QStringLiteral(" xmlns:q%1=\"%2\"").arg(index).arg(escapeAttributeString(uri));
    }
    return QStringLiteral("q%1:%2").arg(index).arg(name.mid(bar + 1));
}

} // namespace

QByteArray QBXMLData::xmlRepresentation() const
{
    QStringList uris;
    QString declarations;
    // The element's name and its attributes share both lists, so the declarations are complete
    // when the start tag is put together below. Each child begins with empty lists and may declare
    // q0 for another URI, which holds only inside that child.
    const QString name = qualifiedName(nodeString_, uris, declarations);
    QString attributes;
    forEachAttribute(attributes_, [&](QUtf8StringView n, QUtf8StringView v) {
        attributes += QLatin1Char(' ') + qualifiedName(n.toString(), uris, declarations) + QStringLiteral("=\"")
                      + escapeAttributeString(v.toString()) + QLatin1Char('"');
        return true;
    });
    QByteArray out = (QLatin1Char('<') + name + declarations + attributes).toUtf8();
    if (textData_.isEmpty() && children_.empty())
        return out + "/>";
    out += '>';
    out += escapeString(QString::fromUtf8(textData_)).toUtf8();
    for (const auto& child : children_)
        out += child->xmlRepresentation();
    out += "</" + name.toUtf8() + '>';
    return out;
}
