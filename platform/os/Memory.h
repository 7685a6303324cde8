#pragma once
// How the program's memory is taken from the system.

#include <cstddef>

namespace Os {

// Sets the allocator up for a program that builds long lists of small items: the heap grows in
// steps of a MB instead of page by page. Called once at start.
void TuneHeap();

// Faults in, in one call, the part of the heap the allocator has taken since the last call, so
// that filling it costs no page fault per page: on a virtual machine each one costs microseconds,
// more than building a list item. Costs nothing when the heap has not grown.
void PrefaultHeap();

// Faults in the pages of [p, p + bytes) in one call; for a block that is about to be filled.
void Prefault(void* p, size_t bytes);

} // namespace Os
