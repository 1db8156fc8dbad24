// Sorted insertion: the design document keeps its elements in label-kind
// order with it.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>

namespace qbsort_detail {
template <class T> bool isNil(const std::shared_ptr<T>& p) { return !p; }
template <class T> bool isNil(T* p) { return !p; }
template <class T> bool isNil(const T&) { return false; }
} // namespace qbsort_detail

// The comparison answers as the platform's do: < 0 ascending (the element
// is smaller than the object), 0 same, > 0 descending.
template <class T>
using QBSortComparison = std::function<int(const T& element, const T& object)>;

// Inserts `object` before the first element that is not smaller than it (so
// before any equal one); appends when every element is smaller. A nil object
// or no comparison does nothing.
template <class Container, class T>
void insertObject(Container& array, const T& object, const QBSortComparison<T>& compare)
{
    if (qbsort_detail::isNil(object) || !compare)
        return;
    auto it = array.begin();
    for (; it != array.end(); ++it)
        if (!(compare(*it, object) < 0))
            break;
    array.insert(it, object);
}
