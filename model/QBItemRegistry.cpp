/*
 * Keeps a map from class name to factory and builds items through it. Reading an element goes from
 * itemFromXMLData to the four-argument makeItem, which calls the one-argument makeItem and then
 * initWithDictionary. The mutex guards the map alone; factories and item reading run outside it.
 */
#include "model/QBItemRegistry.h"

#include "common/QBXMLData.h"
#include "model/QBLineItem.h"
#include "model/QBOvalItem.h"
#include "model/QBRectItem.h"

QBItemRegistry::QBItemRegistry()
{
    // The shape items live in this library, so they are always known.
    factories_[QString::fromLatin1(QBRectItem::kClassName)] = [] { return std::make_shared<QBRectItem>(); };
    factories_[QString::fromLatin1(QBOvalItem::kClassName)] = [] { return std::make_shared<QBOvalItem>(); };
    factories_[QString::fromLatin1(QBLineItem::kClassName)] = [] { return std::make_shared<QBLineItem>(); };
}

QBItemRegistry& QBItemRegistry::shared()
{
    // Built on first use, once even when threads race here, so a Registrar can call this during
    // static initialisation.
    static QBItemRegistry registry;
    return registry;
}

void QBItemRegistry::registerClass(const QString& className, Factory factory)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty factory removes the name, so makeItem never finds an empty function to call.
    if (factory)
        factories_[className] = std::move(factory);
    else
        factories_.erase(className);
}

bool QBItemRegistry::isRegistered(const QString& className) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return factories_.count(className) != 0;
}

QStringList QBItemRegistry::classNames() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    QStringList names;
    for (const auto& entry : factories_)
        names << entry.first;
    return names;
}

QBGraphicsItemPtr QBItemRegistry::makeItem(const QString& className) const
{
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = factories_.find(className);
        if (it == factories_.end())
            return nullptr;
        // Copied so that the call runs unlocked: a factory may use the registry itself without
        // deadlocking on this non-recursive mutex.
        factory = it->second;
    }
    return factory();
}

QBGraphicsItemPtr QBItemRegistry::makeItem(const QString& className, const QBGraphicsItem::Attributes& attributes,
                                           const QByteArray& content, QBPackageFiles& files) const
{
    QBGraphicsItemPtr item = makeItem(className);
    // An item whose reading fails is dropped, so callers never receive it half filled.
    if (!item || !item->initWithDictionary(attributes, content, files))
        return nullptr;
    return item;
}

QBGraphicsItemPtr QBItemRegistry::itemFromXMLData(const QBXMLData& node, QBPackageFiles& files) const
{
    return makeItem(node.nodeString(), node.packedAttributes(), node.textData(), files);
}

QBItemRegistry::Registrar::Registrar(const QString& className, Factory factory)
{
    QBItemRegistry::shared().registerClass(className, std::move(factory));
}
