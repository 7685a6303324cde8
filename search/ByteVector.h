#pragma once
// The vector helpers the byte scans share: 32-byte lanes over the compiler's portable vectors. Each
// helper is always inlined, so that every clone of a scan (ZELMORA_VECTOR_CLONES) uses its own
// instructions and no vector crosses a call boundary. For the scans' own .cpp files only.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the byte scan reads masks little-endian");

#define ZELMORA_INLINE [[gnu::always_inline]] inline

namespace ByteVector {

inline constexpr size_t W = 32;
using Bytes = unsigned char __attribute__((vector_size(W)));

ZELMORA_INLINE void load(Bytes& v, const char* p) {
    std::memcpy(&v, p, W);
}

// Index of the first true lane of a comparison result, or W when there is none.
template <class Mask> ZELMORA_INLINE size_t firstLane(const Mask& m) {
    uint64_t w[W / 8];
    std::memcpy(w, &m, W);
    for (size_t k = 0; k < W / 8; ++k)
        if (w[k]) return k * 8 + static_cast<size_t>(std::countr_zero(w[k])) / 8;
    return W;
}

template <class Mask> ZELMORA_INLINE bool anyLane(const Mask& m) {
    uint64_t w[W / 8];
    std::memcpy(w, &m, W);
    return (w[0] | w[1] | w[2] | w[3]) != 0;
}

} // namespace ByteVector
