// One element of a parsed XML document: its name, its character data, its
// attributes and its child elements in document order.
#pragma once

#include "common/QBXMLAttributes.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QBXMLData {
public:
    QBXMLData();
    // Frees the subtree without recursion, so that however deep a document
    // nests, releasing it cannot exhaust the stack.
    ~QBXMLData();
    QBXMLData(const QBXMLData&) = delete;
    QBXMLData& operator=(const QBXMLData&) = delete;

    // Builders used by the parser.
    void setNodeString(const QString& name, QBXMLData* parent);
    void setTextData(const QByteArray& bytes);
    void addChild(std::unique_ptr<QBXMLData> child);
    void setObject(const QString& value, const QString& key);
    // Sets every attribute at once from expat's array of UTF-8 strings
    // (name, value, name, value, ..., ended by null).
    void setAttributes(const char* const* pairs);

    // The element name; with namespace processing "URI|local".
    const QString& nodeString() const { return nodeString_; }
    // Null for the root.
    QBXMLData* parentData() const { return parentData_; }
    // The element's last non-blank run of character data as UTF-8; a null
    // QByteArray when it has none.
    const QByteArray& textData() const { return textData_; }
    // The attributes as a dictionary from name to value (made on request).
    QMap<QString, QString> attributes() const;
    // The same attributes without copying or decoding them.
    QBXMLAttributes packedAttributes() const { return QBXMLAttributes::fromPacked(attributes_); }
    int attributeCount() const;

    int childCount() const { return static_cast<int>(children_.size()); }
    // Null when index is outside 0 ..< childCount().
    QBXMLData* childAtIndex(int index) const;

    // The text data decoded as UTF-8; a null QString when there is none.
    QString textDataString() const;
    // The attribute's value, or nothing when the element has no such attribute.
    std::optional<QString> objectForKey(const QString& key) const;

    // The element written back as XML (UTF-8): its name, its attributes in
    // document order, its character data, then its children. Every value is
    // escaped so the result always parses again to the same tree; names that
    // namespace processing joined as "URI|local" get a prefix declared on
    // the element itself. Mixed content comes back as the one run the tree
    // keeps. Recursive: the parser caps the depth of what it builds.
    QByteArray xmlRepresentation() const;

    // "QBXMLData <name>; #<n> children; attributes: {...}", for logs and tests.
    QString description() const;

private:
    QString nodeString_;
    QByteArray textData_;
    QBXMLData* parentData_ = nullptr;
    std::vector<std::unique_ptr<QBXMLData>> children_;
    // Attributes stay in their UTF-8 form, "name\0value\0" per attribute in
    // document order, and become strings only when asked for: one allocation
    // per element instead of several per attribute.
    QByteArray attributes_;
};
