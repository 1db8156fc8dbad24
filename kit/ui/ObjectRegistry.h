// Live objects by identifier, for private pasteboard types and other
// in-process references that must never be raw addresses.
//
// An identifier is "<process token>:<serial>", where the token is random per
// process. lookup() answers an object only when the identifier was made by this
// process, the object is still alive and it was registered with the same type.
// Thread-safe.
#pragma once

#include <QString>

#include <memory>
#include <type_traits>
#include <typeindex>

namespace kit {

class ObjectRegistry {
public:
    // The same identifier for the same object while it lives.
    template <class T>
    static QString identifierFor(const std::shared_ptr<T>& object)
    {
        if (!object)
            return QString();
        return registerErased(std::static_pointer_cast<void>(
                                  std::const_pointer_cast<std::remove_const_t<T>>(object)),
                              typeid(std::remove_const_t<T>));
    }

    // nullptr for identifiers of other processes, dead objects, another type,
    // or anything malformed.
    template <class T>
    static std::shared_ptr<T> lookup(const QString& identifier)
    {
        return std::static_pointer_cast<T>(lookupErased(identifier, typeid(T)));
    }

    // This process's random token (the identifiers' prefix).
    static QString processToken();
    // Whether the identifier has this process's token (says nothing of liveness).
    static bool isFromThisProcess(const QString& identifier);

private:
    static QString registerErased(const std::shared_ptr<void>& object, std::type_index type);
    static std::shared_ptr<void> lookupErased(const QString& identifier, std::type_index type);
};

} // namespace kit
