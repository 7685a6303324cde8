#include "search/BytePairScan.h"

#include "platform/core/VectorClones.h"
#include "search/ByteVector.h"

namespace {

using ByteVector::anyLane;
using ByteVector::Bytes;
using ByteVector::firstLane;
using ByteVector::load;
using ByteVector::W;

constexpr size_t npos = static_cast<size_t>(-1);

// Rank of each byte's frequency in source code and text, 0 = rarest, 255 = most frequent (the
// space): measured once by counting the bytes of a sample of plain text and C/C++ sources and
// sorting them by count. The scanner looks for the needle's two rarest bytes. Bytes from 0x80
// count as no rarer than 150: in a double-byte page they are the bytes of every character.
constexpr unsigned char ByteRank[256] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   201, 245, 9,   155, 10,  11,  12,  13,  14,  15,
    16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  255, 165, 185, 209, 160, 163,
    180, 197, 232, 233, 236, 167, 231, 212, 208, 221, 216, 205, 198, 189, 184, 193, 186, 174, 181,
    191, 199, 211, 190, 192, 188, 162, 171, 225, 202, 229, 214, 240, 207, 206, 194, 230, 168, 196,
    228, 213, 234, 223, 226, 178, 222, 241, 235, 204, 200, 177, 203, 187, 166, 173, 176, 172, 159,
    253, 164, 246, 215, 244, 243, 254, 238, 219, 227, 249, 170, 218, 242, 224, 251, 247, 239, 175,
    248, 250, 252, 237, 217, 195, 210, 220, 179, 183, 169, 182, 161, 29,  154, 143, 125, 107, 108,
    109, 151, 137, 123, 110, 30,  31,  32,  33,  97,  34,  111, 124, 150, 138, 153, 35,  36,  126,
    132, 145, 37,  38,  144, 146, 112, 134, 113, 39,  40,  41,  148, 98,  42,  139, 135, 156, 43,
    120, 99,  121, 100, 101, 127, 129, 141, 102, 114, 44,  149, 115, 130, 103, 104, 116, 142, 105,
    122, 106, 45,  46,  158, 152, 117, 47,  48,  49,  118, 50,  51,  52,  53,  54,  136, 147, 133,
    131, 55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  140, 157, 70,
    119, 71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  128, 82,  83,  84,  85,  86,  87,
    88,  89,  90,  91,  92,  93,  94,  95,  96,
};

// The first s in [from, last] with b[s + o1] in {r1, r1b} and b[s + o2] in {r2, r2b}.
ZELMORA_VECTOR_CLONES
size_t findPairEither(const char* b, size_t from, size_t last, size_t o1, unsigned char r1,
                      unsigned char r1b, size_t o2, unsigned char r2, unsigned char r2b) {
    const Bytes v1 = Bytes{} + r1, v1b = Bytes{} + r1b, v2 = Bytes{} + r2, v2b = Bytes{} + r2b;
    size_t s = from;
    for (; s + W <= last + 1; s += W) {
        Bytes a, c;
        load(a, b + s + o1);
        load(c, b + s + o2);
        auto m = ((a == v1) | (a == v1b)) & ((c == v2) | (c == v2b));
        if (anyLane(m)) return s + firstLane(m);
    }
    const auto* u = reinterpret_cast<const unsigned char*>(b);
    for (; s <= last; ++s)
        if ((u[s + o1] == r1 || u[s + o1] == r1b) && (u[s + o2] == r2 || u[s + o2] == r2b))
            return s;
    return npos;
}

} // namespace

int RareByteRank(unsigned char b) {
    return b >= 0x80 && ByteRank[b] < 150 ? 150 : ByteRank[b];
}

size_t FindBytePair(const char* b, size_t from, size_t last, size_t o1, unsigned char r1,
                    unsigned char r1b, size_t o2, unsigned char r2, unsigned char r2b) {
    return findPairEither(b, from, last, o1, r1, r1b, o2, r2, r2b);
}
