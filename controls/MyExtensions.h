// Array helpers used across the application: identity membership and
// ordered insertion of several elements. Elements are pointers or shared
// pointers; identity means the same object, never equal contents.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

namespace myext_detail {
template <class T> const void* identityOf(const std::shared_ptr<T>& p) { return p.get(); }
template <class T> const void* identityOf(const std::weak_ptr<T>& p) { return p.lock().get(); }
template <class T> const void* identityOf(T* p) { return p; }
} // namespace myext_detail

// Whether the array holds that very object.
template <class Container, class Object>
bool containsObjectIdenticalTo(const Container& array, const Object& object)
{
    const void* wanted = myext_detail::identityOf(object);
    if (!wanted)
        return false;
    for (const auto& e : array)
        if (myext_detail::identityOf(e) == wanted)
            return true;
    return false;
}

// Inserts all of `items` at `index`, keeping their order. An index past the
// end appends (the platform would raise).
template <class Container>
void insertObjectsFromArray(Container& array, const Container& items, std::size_t index)
{
    const Container copy = items;   // items may be the array itself
    std::size_t at = std::min<std::size_t>(index, std::size_t(array.size()));
    for (const auto& e : copy)
        array.insert(array.begin() + at++, e);
}

// Appends all of `items` in order.
template <class Container>
void addObjectsFromArray(Container& array, const Container& items)
{
    insertObjectsFromArray(array, items, std::size_t(array.size()));
}
