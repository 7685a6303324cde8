// Feeds arbitrary bytes to the automatic encoding as a file, searched for a short text at a block
// size and with options the input chooses. Besides the sanitizers' findings (the file is handed
// out of a buffer of its exact size, so a read past it is caught), it aborts when
//   - the encoding the scanner settles on is not the one the rules give (a UTF-16 or UTF-8 mark,
//     else strict UTF-8 over the text before the first NUL, else the fallback page);
//   - the count of matching lines differs from the slow reference's (the file decoded whole,
//     split into lines, the text's characters looked for at character starts);
//   - a scan that stops at its first hit finds one where the count is 0, or none where it is not.
// A file's read may hand out fewer bytes than asked before its end (a pipe, a file system in user
// space, a file that grows): the input can make every read short, by a varying amount.
// The input: a block size, the options, fallback page and short reads, the text's length, the
// text, the file.

#include "search/EncodingScanner.h"
#include "search/TextMatcher.h"
#include "tests/search/EncodingReference.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, long long got, long long expected) {
    std::fprintf(stderr, "EncodingFuzz: %s: %lld, expected %lld\n", what, got, expected);
    std::abort();
}

constexpr size_t BlockSizes[] = {1, 2, 3, 4, 5, 7, 8, 13, 64, 4096};
constexpr int Pages[] = {CodePage::Big5, CodePage::Latin1, CodePage::ShiftJIS, CodePage::GBK};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const size_t blockSize = BlockSizes[data[0] % std::size(BlockSizes)];
    TSearchOptions o;
    o.Encoding = TSearchOptions::TEncoding::Auto;
    o.IgnoreCase = data[1] & 1;
    o.WholeWord = data[1] & 2;
    o.FallbackCodePage = Pages[(data[1] >> 2) % std::size(Pages)];
    // Reads as SearchTest::TShortReads hands them out (0: whole reads).
    const unsigned shortReads = data[1] >> 4;
    const size_t textLen = std::min<size_t>(data[2] % 8, size - 3);
    const std::string text(reinterpret_cast<const char*>(data + 3), textLen);
    const size_t fileLen = size - 3 - textLen;
    // The file in a buffer of its exact size.
    const std::unique_ptr<char[]> file(new char[fileLen ? fileLen : 1]);
    std::memcpy(file.get(), data + 3 + textLen, fileLen);
    const std::string_view bytes(file.get(), fileLen);

    const TEncodingSearch search(text, CodePage::UTF8, o.FallbackCodePage, o);
    const int64_t expected =
        SearchTest::ReferenceAutoCount(bytes, text, CodePage::UTF8, o.FallbackCodePage, o);
    std::vector<char> buffer;
    TEncodingScanner scanner(search);
    for (bool stopAtFirst : {false, true}) {
        const int64_t got =
            scanner.Run(SearchTest::MemoryReader(bytes, SearchTest::TShortReads(shortReads)),
                        SearchTest::MemoryReaderAt(bytes, SearchTest::TShortReads(shortReads)),
                        buffer, blockSize, stopAtFirst);
        if (!stopAtFirst && got != expected) fail("count", got, expected);
        if (stopAtFirst && (got > 0) != (expected > 0)) fail("first hit", got, expected);
        const bool decided = search.Utf8CanMatch || search.PageCanMatch;
        const TTextEncoding want = SearchTest::ReferenceEncoding(bytes);
        if (decided && scanner.Encoding() != want)
            fail("encoding", static_cast<int>(scanner.Encoding()), static_cast<int>(want));
    }
    return 0;
}
