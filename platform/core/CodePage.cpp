/*
 * Picks the process's ANSI code page, marks which bytes begin a double-byte character in it, and
 * converts text between pages, UTF-8 and UTF-16 through iconv. IconvName turns page numbers into
 * encoding names, and the conversions share one loop, convert, differing in the replacement they
 * pass for input that does not convert. The current page sits in one atomic shared by the whole
 * process; GetACP fills it from the locale on first use unless SetACP has stored one.
 */
#include "platform/core/CodePage.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

namespace CodePage {
namespace {

// 0 means not determined yet, so storing 0 makes the next GetACP ask the locale again.
std::atomic<int> currentPage{0};

// Both ranges are inclusive. The default lo2 of -1 fails `b >= 0` at once, so a page with a single
// range skips the second loop.
LeadByteTable makeTable(int lo1, int hi1, int lo2 = -1, int hi2 = -1) {
    LeadByteTable t{};
    for (int b = lo1; b <= hi1; ++b)
        t[b] = true;
    for (int b = lo2; b >= 0 && b <= hi2; ++b)
        t[b] = true;
    return t;
}

// Converts between two iconv encodings; input that does not convert is replaced by `bad`, and
// sets `*failed` when given.
std::string convert(const std::string& from, const std::string& to, std::string_view in,
                    std::string_view bad, bool* failed = nullptr) {
    if (in.empty()) return {};
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    // With no converter for this pair the input goes back unconverted, and `failed` is the sole
    // sign of it.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (failed) *failed = true;
        return std::string(in);
    }
    // A first guess, not a limit: 3 input bytes get 28 bytes of room, and E2BIG below doubles it.
    std::string out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t used = 0;
    // One unit of the source encoding, skipped when a byte sequence does not convert.
    const size_t unit = (from == "UTF-16LE") ? 2 : 1;
    while (srcLeft > 0) {
        char* dst = out.data() + used;
        size_t dstLeft = out.size() - used;
        // iconv moves src and dst past what it converted even when it stops early, so `used` is
        // updated before errno is examined and the next round resumes there. dst is rebuilt each
        // round because a resize may move the buffer.
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        used = out.size() - dstLeft;
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ or EINVAL: replace one unit and go on.
        if (failed) *failed = true;
        // The replacement bypasses iconv, so `bad` must already be in the target encoding and its
        // room is checked by hand.
        if (out.size() - used < bad.size()) out.resize(out.size() * 2 + bad.size());
        std::memcpy(out.data() + used, bad.data(), bad.size());
        used += bad.size();
        // Skipping one unit gives the byte after a bad one its own try. For UTF-16LE, two bytes
        // keep the input aligned on code units; the min covers an odd byte at the end.
        size_t skip = std::min(unit, srcLeft);
        src += skip;
        srcLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // A call without input lets iconv write what a stateful target needs to end in its initial
    // state.
    char* dst = out.data() + used;
    size_t dstLeft = out.size() - used;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    used = out.size() - dstLeft;
    iconv_close(cd);
    out.resize(used);
    return out;
}

} // namespace

int FromLocale() {
    // Without this call the program runs in the "C" locale and nl_langinfo would describe that
    // one, not the user's. It changes LC_CTYPE for the whole process.
    std::setlocale(LC_CTYPE, "");
    const char* cs = nl_langinfo(CODESET);
    if (!cs) return Latin1;
    struct Name {
        const char* name;
        int page;
    };
    static const Name names[] = {
        {"BIG5", Big5},
        {"BIG5-HKSCS", Big5},
        {"CP950", Big5},
        {"GBK", GBK},
        {"GB2312", GBK},
        {"GB18030", GBK},
        {"CP936", GBK},
        {"SHIFT_JIS", ShiftJIS},
        {"SJIS", ShiftJIS},
        {"CP932", ShiftJIS},
        {"EUC-KR", Korean},
        {"CP949", Korean},
        {"UTF-8", UTF8},
        {"UTF8", UTF8},
        // The C locale's plain ASCII: file names here are UTF-8 in practice.
        {"ANSI_X3.4-1968", UTF8},
        {"ASCII", UTF8},
        {"US-ASCII", UTF8},
        {"ISO-8859-1", 28591},
        {"ISO-8859-15", 28605},
        {"CP1252", Latin1},
        {"KOI8-R", 20866},
    };
    for (const auto& n : names)
        if (strcasecmp(cs, n.name) == 0) return n.page;
    return Latin1;
}

int FallbackForLanguage(std::string_view name) {
    const auto starts = [&name](std::string_view head) {
        return name.size() >= head.size() &&
               strncasecmp(name.data(), head.data(), head.size()) == 0;
    };
    // Traditional Chinese has to be tested before the bare "zh": "zh_TW.UTF-8" gives Big5, while
    // "zh_CN.UTF-8" falls to the next line and gives GBK.
    if (starts("zh_TW") || starts("zh_HK") || starts("zh_MO") || starts("zh-Hant")) return Big5;
    if (starts("zh")) return GBK;
    if (starts("ja")) return ShiftJIS;
    if (starts("ko")) return Korean;
    return Latin1;
}

int FallbackFromLocale() {
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(var);
        // An empty variable counts as unset. The first non-empty one decides, even when its
        // language leads to Latin1.
        if (value && *value) return FallbackForLanguage(value);
    }
    return Latin1;
}

int GetACP() {
    int page = currentPage.load();
    if (page == 0) {
        page = FromLocale();
        currentPage.store(page);
    }
    return page;
}

void SetACP(int codePage) {
    currentPage.store(codePage);
}

// The tables are static, so the returned reference stays valid and scanners may hold on to it.
// Shift_JIS needs two ranges because its single-byte katakana lie between them. A page added here
// belongs in HasLeadBytes too.
const LeadByteTable& LeadBytes(int codePage) {
    static const LeadByteTable none{};
    static const LeadByteTable sjis = makeTable(0x81, 0x9F, 0xE0, 0xFC);
    static const LeadByteTable wide = makeTable(0x81, 0xFE);
    switch (codePage) {
    case ShiftJIS:
        return sjis;
    case GBK:
    case Korean:
    case Big5:
        return wide;
    default:
        return none;
    }
}

bool HasLeadBytes(int codePage) {
    return codePage == ShiftJIS || codePage == GBK || codePage == Korean || codePage == Big5;
}

std::string IconvName(int codePage) {
    switch (codePage) {
    case ShiftJIS:
        return "CP932";
    case GBK:
        return "CP936";
    case Korean:
        return "CP949";
    case Big5:
        return "CP950";
    case UTF8:
        return "UTF-8";
    case 28591:
        return "ISO-8859-1";
    case 28605:
        return "ISO-8859-15";
    case 20866:
        return "KOI8-R";
    default:
        return "CP" + std::to_string(codePage);
    }
}

bool IsKnown(int codePage) {
    iconv_t cd = iconv_open("UTF-8", IconvName(codePage).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

std::u16string ToUtf16(std::string_view ansi, int codePage) {
    std::string bytes = convert(IconvName(codePage), "UTF-16LE", ansi, "\xFD\xFF");
    std::u16string out(bytes.size() / 2, u'\0');
    // The bytes are joined low first, whatever the host's byte order: 2D 4E becomes U+4E2D. The
    // unsigned casts stop a byte of 0x80 or more from sign-extending over the other half.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return out;
}

std::string FromUtf16(std::u16string_view text, int codePage) {
    std::string bytes(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return convert("UTF-16LE", IconvName(codePage), bytes, "?");
}

std::string ToUtf8(std::string_view ansi, int codePage) {
    // Text already in UTF-8 is copied as it is, so malformed bytes pass through without a
    // replacement.
    if (codePage == UTF8) return std::string(ansi);
    return convert(IconvName(codePage), "UTF-8", ansi, "\xEF\xBF\xBD");
}

std::string FromUtf8(std::string_view utf8, int codePage) {
    if (codePage == UTF8) return std::string(utf8);
    return convert("UTF-8", IconvName(codePage), utf8, "?");
}

// `out` is written on failure too, with '?' for what did not convert, so callers must test the
// result before using it.
bool ConvertStrict(std::string_view in, int fromPage, int toPage, std::string& out) {
    bool failed = false;
    out = convert(IconvName(fromPage), IconvName(toPage), in, "?", &failed);
    return !failed;
}

std::string FoldedName(std::string_view name, const LeadByteTable& lead) {
    std::string out;
    out.reserve(name.size());
    ForEachFoldedByte(name, lead, [&out](char c) { out += c; });
    return out;
}

} // namespace CodePage
