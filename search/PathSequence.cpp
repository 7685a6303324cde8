/*
 * Add appends one record per path to a single byte string, and a reader must decode them front to
 * back, since a path can be rebuilt only from the one before it.
 */
#include "search/PathSequence.h"

#include <algorithm>

namespace {

// Low seven bits go first, with the high bit set on every byte but the last: 300 becomes AC 02.
void putNumber(std::string& out, size_t n) {
    do {
        const unsigned char low = n & 0x7F;
        n >>= 7;
        out += static_cast<char>(n ? low | 0x80 : low);
    } while (n);
}

size_t getNumber(const std::string& in, size_t& at) {
    size_t n = 0;
    for (unsigned shift = 0;; shift += 7) {
        const unsigned char b = static_cast<unsigned char>(in[at++]);
        n |= static_cast<size_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return n;
    }
}

} // namespace

void TPathSequence::Add(std::string_view path) {
    const size_t limit = std::min(path.size(), FLast.size());
    size_t shared = 0;
    while (shared < limit && path[shared] == FLast[shared])
        ++shared;
    putNumber(FBytes, shared);
    putNumber(FBytes, path.size() - shared);
    FBytes.append(path.substr(shared));
    FLast.assign(path);
    ++FCount;
}

bool TPathSequence::TReader::Next() {
    if (FAt >= FPaths->FBytes.size()) return false;
    const size_t shared = getNumber(FPaths->FBytes, FAt);
    const size_t rest = getNumber(FPaths->FBytes, FAt);
    // FPath still holds the previous path, so cutting it to the shared length leaves the common
    // prefix.
    FPath.resize(shared);
    FPath.append(FPaths->FBytes, FAt, rest);
    FAt += rest;
    return true;
}
