// Makes graphics items from their class names, which are also the names of
// their XML elements in data.xml. Each item class registers a factory under
// its name; the rectangle, oval and line are known from the start, and the
// picture and text items register themselves (registerClass) before the
// first design is read.
//
// Safe to use from several threads (templates are read on a loading thread).
#pragma once

#include "model/QBGraphicsItem.h"

#include <QStringList>
#include <functional>
#include <map>
#include <mutex>

class QBXMLData;

class QBItemRegistry {
public:
    // A new item in its initial state (what `init` gives).
    using Factory = std::function<QBGraphicsItemPtr()>;

    static QBItemRegistry& shared();

    // Adds or replaces the factory for a class name.
    void registerClass(const QString& className, Factory factory);
    bool isRegistered(const QString& className) const;
    // Every registered name, sorted.
    QStringList classNames() const;

    // A new item of the named class; null for a name nobody registered.
    QBGraphicsItemPtr makeItem(const QString& className) const;
    // An item read from its element's parts: made by name, then given the
    // attributes, the character data and the package files. Null for an
    // unknown name or when the item cannot be made from them.
    QBGraphicsItemPtr makeItem(const QString& className, const QBGraphicsItem::Attributes& attributes,
                               const QByteArray& content, QBPackageFiles& files) const;
    // The same from a parsed element (its name, attributes and character
    // data).
    QBGraphicsItemPtr itemFromXMLData(const QBXMLData& node, QBPackageFiles& files) const;

    // Registers a class at static initialisation:
    //   static QBItemRegistry::Registrar registrar("QBImageItem", [] { ... });
    // Only for a source file that is linked anyway; otherwise call
    // registerClass at start-up.
    struct Registrar {
        Registrar(const QString& className, Factory factory);
    };

    QBItemRegistry();

private:
    mutable std::mutex mutex_;
    std::map<QString, Factory> factories_;
};
