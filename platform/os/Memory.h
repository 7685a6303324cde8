#pragma once
// How the program's memory is taken from the system.

#include <cstddef>
#include <cstdint>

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

// The memory a process may count on: the machine's physical memory, or the address-space limit
// when that is lower (0 when neither can be told).
uint64_t UsableMemory();

// Pages of their own for one growing block: Map takes `bytes` (null when the system has none),
// Remap grows or shrinks a mapping in place or moves it without copying its bytes (null on
// failure, the old mapping kept), Unmap gives it back.
void* MapBytes(size_t bytes);
void* RemapBytes(void* p, size_t oldBytes, size_t newBytes);
void UnmapBytes(void* p, size_t bytes);

} // namespace Os
