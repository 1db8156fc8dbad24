// Spreading the independent items of one job over the processor's cores, for
// work a user waits on that splits into many small, unrelated items (reading
// and decoding the templates of a category).
#pragma once

#include <cstddef>
#include <functional>

namespace kit {

// Calls work(i) once for every i below count, on the calling thread and on
// up to one helper thread per further core, and returns when every call has
// returned. Calls run in no fixed order and at the same time, so work must
// only touch what its index owns (or what is locked); it must not throw.
// Few items run on the calling thread alone: a thread costs more than they do.
void forEachIndexInParallel(std::size_t count, const std::function<void(std::size_t)>& work);

} // namespace kit
