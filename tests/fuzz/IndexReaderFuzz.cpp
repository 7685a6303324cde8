// The index's reader over any bytes. The first input byte chooses how the rest is read: 0, as a
// whole index file as it comes (so the header's checks are tried); anything else, as the payload
// under a valid header of its length and checksum (so the entries' checks are reached). Besides
// the sanitizers' findings, it aborts when an index read as valid has an entry outside its
// bytes, or does not read back the same after it is written again.

#include "search/ContentIndex.h"
#include "search/TrigramFilter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string Folder = "/f/";

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string bytes;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] == 0) {
        bytes.assign(rest);
    } else {
        // A header of this version over this payload; the entry count from the input's first byte.
        bytes.assign(ContentIndex::HeaderBytes, '\0');
        bytes += rest;
        ContentIndex::EndWrite(bytes, data[0] - 1u);
    }
    std::vector<ContentIndex::TEntry> entries;
    if (ContentIndex::Read(bytes, Folder, entries) != ContentIndex::TReadResult::Ok) return 0;
    std::string again;
    ContentIndex::BeginWrite(again, Folder);
    const Trigrams::TQuery query{false, {{0x6e6565, 0x656564}}};
    for (const ContentIndex::TEntry& e : entries) {
        const size_t words = size_t{1} << (e.Log2Bits - 6);
        const char* from = reinterpret_cast<const char*>(e.Words);
        check(from >= bytes.data() && from + words * 8 <= bytes.data() + bytes.size());
        check(e.Path.data() >= bytes.data() &&
              e.Path.data() + e.Path.size() <= bytes.data() + bytes.size());
        Trigrams::MayHold({e.Words, words}, e.Log2Bits, query);
        ContentIndex::WriteEntry(again, e.Path, e.Identity, e.Log2Bits, e.Words);
    }
    ContentIndex::EndWrite(again, static_cast<uint32_t>(entries.size()));
    std::vector<ContentIndex::TEntry> back;
    check(ContentIndex::Read(again, Folder, back) == ContentIndex::TReadResult::Ok);
    check(back.size() == entries.size());
    for (size_t i = 0; i < back.size(); ++i) {
        check(back[i].Path == entries[i].Path && back[i].Identity == entries[i].Identity &&
              back[i].Log2Bits == entries[i].Log2Bits);
        check(std::memcmp(back[i].Words, entries[i].Words,
                          (size_t{1} << (back[i].Log2Bits - 6)) * 8) == 0);
    }
    return 0;
}
