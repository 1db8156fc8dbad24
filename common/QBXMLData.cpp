#include "common/QBXMLData.h"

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

void QBXMLData::setObject(const QString& value, const QString& key)
{
    attributes_.insert(key, value);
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
    auto it = attributes_.constFind(key);
    if (it == attributes_.constEnd())
        return std::nullopt;
    return *it;
}

QString QBXMLData::description() const
{
    QStringList pairs;
    for (auto it = attributes_.constBegin(); it != attributes_.constEnd(); ++it)
        pairs << QStringLiteral("%1 = \"%2\";").arg(it.key(), it.value());
    const QString attrs = QLatin1Char('{') + pairs.join(QLatin1Char(' ')) + QLatin1Char('}');
    return kDescriptionFormat.arg(nodeString_, QString::number(childCount()), attrs);
}
