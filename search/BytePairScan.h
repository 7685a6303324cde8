#pragma once
// The byte-pair scan the plain scanner and the text rules share: how rare each byte is, and the
// vector scan for two bytes of a needle at their offsets, each in one of two forms (its cases).

#include <cstddef>

// The rank of a byte's frequency in source code and text: 0 for the rarest.
int RareByteRank(unsigned char b);
// The first s in [from, last] with b[s + o1] equal to r1 or r1b and b[s + o2] equal to r2 or r2b,
// or -1 (as size_t) when there is none: the candidate scan for a text whose case may vary.
size_t FindBytePair(const char* b, size_t from, size_t last, size_t o1, unsigned char r1,
                    unsigned char r1b, size_t o2, unsigned char r2, unsigned char r2b);
