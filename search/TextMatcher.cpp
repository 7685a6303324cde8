#include "search/TextMatcher.h"

#include "search/BytePairScan.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

// In a UTF page two codes: `Code` (invalid UTF-8 allowed) for the interpreter on a subject that is
// not valid UTF-8, `Valid` for any valid subject, with its JIT (which mismatches some character
// types on valid characters when invalid UTF-8 is allowed). In other pages `Code` alone.
struct TPatternCode {
    pcre2_code* Code = nullptr;
    bool Jit = false;
    pcre2_code* Valid = nullptr;
    bool ValidJit = false;
    ~TPatternCode() {
        pcre2_code_free(Code);
        pcre2_code_free(Valid);
    }
};

namespace {

bool isWordByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

unsigned char foldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

unsigned char otherCase(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    return c;
}

// Whether a pattern may look past the ends of the line it is matched in: a lookaround, an anchor
// to the subject's ends, a change of options or a verb; or may fail at a line's start in a region
// where it matches in the line alone: a possessive quantifier, which in a region may swallow the
// line end (\s*+) and give none of it back. Judged on the text, erring towards yes.
bool mayLookPastLine(std::string_view p) {
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        if (p[i + 1] == '+' && std::strchr("*+?}", p[i])) return true;
        if (p[i] == '\\') {
            if (std::strchr("AzZG", p[i + 1])) return true;
            ++i;
            continue;
        }
        if (p[i] == '(' &&
            (p[i + 1] == '*' || (p[i + 1] == '?' && (i + 2 >= p.size() || p[i + 2] != ':'))))
            return true;
    }
    return false;
}

pcre2_code* compile(const std::string& source, uint32_t flags, int* error, PCRE2_SIZE* offset) {
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    // A line end is CR, LF or CR LF, as the engine cuts lines.
    pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                     flags, error, offset, context);
    pcre2_compile_context_free(context);
    return code;
}

bool compiles(const std::string& source, uint32_t flags) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = compile(source, flags, &error, &offset);
    pcre2_code_free(code);
    return code != nullptr;
}

// The items that set options for the whole pattern and may stand only at its very start.
size_t startItemsEnd(std::string_view p) {
    static constexpr std::string_view items[] = {"UTF",
                                                 "UCP",
                                                 "NOTEMPTY",
                                                 "NOTEMPTY_ATSTART",
                                                 "NO_AUTO_POSSESS",
                                                 "NO_JIT",
                                                 "NO_START_OPT",
                                                 "NO_DOTSTAR_ANCHOR",
                                                 "CR",
                                                 "LF",
                                                 "CRLF",
                                                 "ANYCRLF",
                                                 "ANY",
                                                 "NUL",
                                                 "BSR_ANYCRLF",
                                                 "BSR_UNICODE",
                                                 "LIMIT_HEAP=",
                                                 "LIMIT_MATCH=",
                                                 "LIMIT_DEPTH=",
                                                 "LIMIT_RECURSION="};
    size_t at = 0;
    while (p.substr(at, 2) == "(*") {
        const size_t close = p.find(')', at);
        if (close == std::string_view::npos) break;
        std::string_view name = p.substr(at + 2, close - at - 2);
        const size_t eq = name.find('=');
        if (eq != std::string_view::npos) {
            const std::string_view digits = name.substr(eq + 1);
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
                break;
            name = name.substr(0, eq + 1);
        }
        if (std::find(std::begin(items), std::end(items), name) == std::end(items)) break;
        at = close + 1;
    }
    return at;
}

// The whole-word wrap around a pattern. The boundary classes are matched case-sensitively even
// under caseless matching, which in UTF-8 would take U+212A (Kelvin sign) for k and U+017F (long s)
// for s, and so for word characters.
constexpr std::string_view WordBefore = "(?-i:(?<![A-Za-z0-9_]))(?:";
constexpr std::string_view WordAfter = ")(?-i:(?![A-Za-z0-9_]))";

// Where in the user's pattern an offset into the source compiled from it lies: the start items,
// then the wrap's opening (mapped to the start of the body), then the body.
size_t patternOffset(size_t offset, size_t lead, size_t opening, size_t patternSize) {
    if (offset <= lead) return offset;
    if (offset <= lead + opening) return lead;
    return std::min(offset - opening, patternSize);
}

// The pattern wrapped so that its matches count by whole words: its leading start items kept in
// front, a \Q it leaves open closed, and, where it ends in an extended-mode comment, that comment
// ended by a line feed.
std::string wholeWordSource(const std::string& pattern, uint32_t flags) {
    const size_t lead = startItemsEnd(pattern);
    auto wrap = [&](const std::string& close) {
        return pattern.substr(0, lead) + std::string(WordBefore) + pattern.substr(lead) + close +
               std::string(WordAfter);
    };
    // A comment ends at the pattern's newline: LF, CR, CR LF or NUL (after the others, since a
    // NUL outside a comment would be matched).
    static const std::string closers[] = {"\\E", "\\E\n", "\\E\r\n", std::string("\\E\0", 3)};
    for (const std::string& close : closers)
        if (std::string source = wrap(close); compiles(source, flags)) return source;
    return wrap(closers[0]);
}

// The length of the longest prefix of `s` that is UTF-8 as PCRE2 takes it: no overlong form, no
// surrogate, nothing above U+10FFFF.
size_t utf8ValidPrefix(std::string_view s) {
    const auto* u = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time.
        uint64_t word;
        if (n - i >= 8 && (std::memcpy(&word, u + i, 8), (word & 0x8080808080808080ull) == 0)) {
            i += 8;
            continue;
        }
        if (u[i] < 0x80) {
            ++i;
            continue;
        }
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF; // the range of the second byte
        if (u[i] >= 0xC2 && u[i] <= 0xDF) {
            len = 2;
        } else if (u[i] >= 0xE0 && u[i] <= 0xEF) {
            len = 3;
            lo = u[i] == 0xE0 ? 0xA0 : 0x80;
            hi = u[i] == 0xED ? 0x9F : 0xBF;
        } else if (u[i] >= 0xF0 && u[i] <= 0xF4) {
            len = 4;
            lo = u[i] == 0xF0 ? 0x90 : 0x80;
            hi = u[i] == 0xF4 ? 0x8F : 0xBF;
        } else {
            return i;
        }
        if (n - i < len || u[i + 1] < lo || u[i + 1] > hi) return i;
        for (size_t k = 2; k < len; ++k)
            if ((u[i + k] & 0xC0) != 0x80) return i;
        i += len;
    }
    return n;
}

// The last index in [from, to) holding CR or LF, or npos.
size_t findLastLineEndIn(const char* b, size_t from, size_t to) {
    for (size_t i = to; i > from; --i)
        if (b[i - 1] == '\r' || b[i - 1] == '\n') return i - 1;
    return std::string_view::npos;
}

size_t utf8Chars(std::string_view s, size_t bytes) {
    size_t n = 0;
    for (size_t i = 0; i < bytes && i < s.size(); ++i)
        n += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    return n;
}

} // namespace

TTextRule::TTextRule(std::string_view text, const CodePage::LeadByteTable& lead, int codePage,
                     const TSearchOptions& options)
    : FText(text), FLead(lead), FOptions(options) {
    FDoubleByte = std::memchr(lead.data(), true, lead.size()) != nullptr;
    if (options.Regex) {
        FCanMatch = !text.empty();
        if (FCanMatch) CompilePattern(codePage);
        return;
    }
    FCanMatch = !text.empty() &&
                text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
    if (!FCanMatch) return;
    // The rarest byte, both cases counted when case is ignored.
    auto rankOf = [&](unsigned char c) {
        const int r = RareByteRank(c);
        return options.IgnoreCase ? std::max(r, RareByteRank(otherCase(c))) : r;
    };
    for (size_t i = 1; i < text.size(); ++i)
        if (rankOf(text[i]) < rankOf(text[FRareAt])) FRareAt = i;
    FRareAt2 = FRareAt;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != FRareAt && (FRareAt2 == FRareAt || rankOf(text[i]) < rankOf(text[FRareAt2])))
            FRareAt2 = i;
    auto other = [&](unsigned char c) { return options.IgnoreCase ? otherCase(c) : c; };
    FRare = static_cast<unsigned char>(text[FRareAt]);
    FRare2 = static_cast<unsigned char>(text[FRareAt2]);
    FRareOther = other(FRare);
    FRare2Other = other(FRare2);
}

TTextRule::~TTextRule() = default;

void TTextRule::CompilePattern(int codePage) {
    FUtf = codePage == CodePage::UTF8 || FDoubleByte;
    const std::string pattern = FDoubleByte ? CodePage::ToUtf8(FText, codePage) : FText;
    FWholeRegion = !FDoubleByte && !mayLookPastLine(pattern);
    uint32_t flags = PCRE2_MULTILINE;
    // \C could end a match inside a character; in a single-byte page bytes stay characters.
    flags |= FUtf ? PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C : PCRE2_NEVER_UTF;
    if (FOptions.IgnoreCase) flags |= PCRE2_CASELESS;
    // The pattern alone first: its errors are the user's, at places in what was typed.
    FCode.reset(Compile(pattern, pattern, flags));
    std::string source = pattern;
    if (FOptions.WholeWord) {
        source = wholeWordSource(pattern, flags);
        FCode.reset(Compile(source, pattern, flags, startItemsEnd(pattern), WordBefore.size()));
    }
    if (FDoubleByte) FUtf8Of = CharTable(codePage, FLead);
    FindRequired();
    if (!FUtf) {
        FCode->Jit = pcre2_jit_compile(FCode->Code, PCRE2_JIT_COMPLETE) == 0;
        return;
    }
    int error = 0;
    PCRE2_SIZE offset = 0;
    FCode->Valid = compile(source, flags & ~PCRE2_MATCH_INVALID_UTF, &error, &offset);
    if (FCode->Valid) FCode->ValidJit = pcre2_jit_compile(FCode->Valid, PCRE2_JIT_COMPLETE) == 0;
}

void TTextRule::FindRequired() {
    // PCRE2's first and last code units, where it has them, must be in every match. Only an ASCII
    // byte is taken: in a double-byte page the pattern sees a line's UTF-8, in which an ASCII byte
    // stands for the same byte of the line. PCRE2 does not say whether a unit is caseless (an
    // inline (?i) makes it so), so a letter is looked for in both cases; under UTF caseless
    // matching k and s also match U+212A and U+017F, so they are no such byte there.
    auto unit = [&](uint32_t type, uint32_t value) -> int {
        uint32_t kind = 0, code = 0;
        if (pcre2_pattern_info(FCode->Code, type, &kind) != 0 || kind != 1) return -1;
        if (pcre2_pattern_info(FCode->Code, value, &code) != 0 || code >= 0x80) return -1;
        if (FUtf && std::strchr("kKsS", static_cast<int>(code))) return -1;
        return static_cast<int>(code);
    };
    auto rank = [](int c) {
        const auto u = static_cast<unsigned char>(c);
        return std::max(RareByteRank(u), RareByteRank(otherCase(u)));
    };
    const int first = unit(PCRE2_INFO_FIRSTCODETYPE, PCRE2_INFO_FIRSTCODEUNIT);
    const int last = unit(PCRE2_INFO_LASTCODETYPE, PCRE2_INFO_LASTCODEUNIT);
    FRequired = first < 0 || (last >= 0 && rank(last) < rank(first)) ? last : first;
    if (FRequired >= 0) FRequiredOther = otherCase(static_cast<unsigned char>(FRequired));
}

TPatternCode* TTextRule::Compile(const std::string& source, const std::string& pattern,
                                 uint32_t flags, size_t lead, size_t opening) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    if (pcre2_code* code = compile(source, flags, &error, &offset)) {
        auto* made = new TPatternCode;
        made->Code = code;
        return made;
    }
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error, buffer, sizeof buffer);
    const AnsiString reason(reinterpret_cast<const char*>(buffer));
    const size_t at = patternOffset(offset, lead, opening, pattern.size());
    const size_t position = FUtf ? utf8Chars(pattern, at) : at;
    throw EPatternError(reason + " (" + std::to_string(position) + ")", reason, position);
}

std::shared_ptr<const std::vector<std::string>>
TTextRule::CharTable(int codePage, const CodePage::LeadByteTable& lead) {
    static std::mutex lock;
    static std::map<std::pair<int, CodePage::LeadByteTable>,
                    std::shared_ptr<const std::vector<std::string>>>
        made;
    const std::lock_guard<std::mutex> guard(lock);
    auto& table = made[{codePage, lead}];
    if (!table) table = BuildCharTable(codePage, lead);
    return table;
}

std::shared_ptr<const std::vector<std::string>>
TTextRule::BuildCharTable(int codePage, const CodePage::LeadByteTable& lead) {
    // Each character converted on its own, so that every one maps to its own UTF-8 bytes, and a
    // byte pair that does not convert still stays one character. One conversion per lead byte:
    // its characters separated by line feeds, which no character holds.
    auto table = std::make_shared<std::vector<std::string>>(65536, std::string("\xEF\xBF\xBD"));
    auto convertAll = [&](int leadByte) {
        std::string batch;
        for (int second = 1; second < 256; ++second) {
            if (second == '\n' || second == '\r') continue;
            if (leadByte) batch += static_cast<char>(leadByte);
            batch += static_cast<char>(second);
            batch += '\n';
        }
        const std::string utf8 = CodePage::ToUtf8(batch, codePage);
        size_t at = 0;
        for (int second = 1; second < 256; ++second) {
            if (second == '\n' || second == '\r') continue;
            const size_t end = utf8.find('\n', at);
            if (end == std::string::npos) return;
            (*table)[static_cast<size_t>(leadByte << 8 | second)] = utf8.substr(at, end - at);
            at = end + 1;
        }
    };
    convertAll(0);
    for (int b = 0; b < 256; ++b)
        if (lead[static_cast<size_t>(b)]) convertAll(b);
    return table;
}

TTextMatcher::TTextMatcher(std::shared_ptr<const TTextRule> rule) : FRule(std::move(rule)) {
    if (FRule->FCode)
        FMatchData = pcre2_match_data_create_from_pattern(FRule->FCode->Code, nullptr);
}

TTextMatcher::~TTextMatcher() {
    pcre2_match_data_free(static_cast<pcre2_match_data*>(FMatchData));
}

bool TTextMatcher::EqualAt(std::string_view line, size_t at) const {
    const std::string& n = FRule->FText;
    if (!FRule->FOptions.IgnoreCase) return line.compare(at, n.size(), n) == 0;
    if (line.size() - at < n.size()) return false;
    bool trail = false; // the byte is the second of a double-byte character: it never folds
    for (size_t k = 0; k < n.size(); ++k) {
        const auto h = static_cast<unsigned char>(line[at + k]);
        const auto c = static_cast<unsigned char>(n[k]);
        if (trail ? h != c : foldAscii(h) != foldAscii(c)) return false;
        trail = !trail && FRule->FLead[h];
    }
    return true;
}

size_t TTextMatcher::FindPlain(std::string_view line, size_t from) const {
    if (!FRule->FDoubleByte) return FindPlainBytes(line, from);
    const size_t n = FRule->FText.size();
    const auto& lead = FRule->FLead;
    const bool whole = FRule->FOptions.WholeWord;
    bool wordBefore = false; // the character before `i` is a word character
    if (from > 0) {
        // `from` follows a match that ended at a character start.
        const size_t before = CodePage::CharStart(line, from - 1, lead);
        wordBefore = before == from - 1 && isWordByte(static_cast<unsigned char>(line[before]));
    }
    for (size_t i = from; i + n <= line.size();) {
        const size_t next = CodePage::NextChar(line, i, lead);
        if (EqualAt(line, i)) {
            if (!whole) return i;
            // The character after the match starts at the first character start from its end.
            size_t after = i;
            while (after < i + n)
                after = CodePage::NextChar(line, after, lead);
            const bool wordAfter = after < line.size() &&
                                   CodePage::NextChar(line, after, lead) == after + 1 &&
                                   isWordByte(static_cast<unsigned char>(line[after]));
            if (!wordBefore && !wordAfter) return i;
        }
        wordBefore = next == i + 1 && isWordByte(static_cast<unsigned char>(line[i]));
        i = next;
    }
    return npos;
}

size_t TTextMatcher::FindPlainBytes(std::string_view line, size_t from) const {
    const std::string& needle = FRule->FText;
    const size_t n = needle.size();
    const auto first = static_cast<unsigned char>(needle[0]);
    const unsigned char firstOther = FRule->FOptions.IgnoreCase ? otherCase(first) : first;
    const auto* u = reinterpret_cast<const unsigned char*>(line.data());
    for (size_t i = from; i + n <= line.size(); ++i) {
        if (u[i] != first && u[i] != firstOther) continue;
        if (!EqualAt(line, i)) continue;
        if (!FRule->FOptions.WholeWord) return i;
        const bool before = i > 0 && isWordByte(u[i - 1]);
        const bool after = i + n < line.size() && isWordByte(u[i + n]);
        if (!before && !after) return i;
    }
    return npos;
}

std::pair<size_t, size_t> TTextMatcher::MatchRegex(std::string_view subject, size_t from,
                                                   bool valid, bool* gaveUp) {
    auto* data = static_cast<pcre2_match_data*>(FMatchData);
    auto s = reinterpret_cast<PCRE2_SPTR>(subject.data());
    const TPatternCode& c = *FRule->FCode;
    valid = valid && c.Valid;
    if (FRule->FUtf && !valid && subject.data() != FPadded.data() + 2)
        s = reinterpret_cast<PCRE2_SPTR>(Padded(subject).data());
    pcre2_code* code = valid ? c.Valid : c.Code;
    const uint32_t options = valid ? PCRE2_NO_UTF_CHECK : 0;
    int rc = (valid ? c.ValidJit : c.Jit)
                 ? pcre2_jit_match(code, s, subject.size(), from, 0, data, nullptr)
                 : PCRE2_ERROR_JIT_STACKLIMIT;
    // Without JIT, or when its stack runs out, the interpreter decides.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_JIT_BADOPTION)
        rc = pcre2_match(code, s, subject.size(), from, options, data, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return {npos, npos};
    if (rc < 0) {
        // The backtracking matcher gave up (its match, depth or heap limit): a region's caller
        // judges its lines one by one; a line is judged again by the matcher that does not
        // backtrack.
        if (gaveUp) {
            *gaveUp = true;
            return {npos, npos};
        }
        if (!DfaMatch(code, s, subject.size(), from, options)) return {npos, npos};
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    return {ov[0], std::max(ov[0], ov[1])};
}

bool TTextMatcher::DfaMatch(const void* code, const unsigned char* subject, size_t length,
                            size_t from, uint32_t options) {
    auto* data = static_cast<pcre2_match_data*>(FMatchData);
    // Its workspace grows while it says it is too small, up to a bound of its own.
    constexpr size_t MaxWorkspace = size_t(1) << 20;
    for (size_t size = 1024;; size *= 4) {
        if (FWorkspace.size() < size) FWorkspace.resize(size);
        const int rc = pcre2_dfa_match(static_cast<const pcre2_code*>(code), subject, length, from,
                                       options, data, nullptr, FWorkspace.data(), size);
        // 0: more matches at the first place than the match data holds; one is enough.
        if (rc >= 0) return true;
        if (rc == PCRE2_ERROR_NOMATCH) return false;
        if (rc != PCRE2_ERROR_DFA_WSSIZE || size * 4 > MaxWorkspace)
            throw ERegexTooComplexError(AnsiString(RegexTooComplex));
    }
}

void TTextMatcher::ToUtf8(std::string_view line) {
    FUtf8.clear();
    FFrom.clear();
    const auto& lead = FRule->FLead;
    for (size_t i = 0; i < line.size();) {
        const size_t next = CodePage::NextChar(line, i, lead);
        const auto first = static_cast<unsigned char>(line[i]);
        size_t key = first;
        if (next == i + 2) key = first << 8 | static_cast<unsigned char>(line[i + 1]);
        if (first < 0x80) {
            FUtf8 += static_cast<char>(first);
            FFrom.push_back(i);
        } else {
            const std::string& u = (*FRule->FUtf8Of)[key];
            FUtf8 += u;
            FFrom.insert(FFrom.end(), u.size(), i);
        }
        i = next;
    }
    FFrom.push_back(line.size());
}

std::string_view TTextMatcher::Padded(std::string_view subject) {
    // PCRE2's interpreter, matching past an invalid sequence, may read the bytes before the
    // subject (as for ^): they are made bytes that are neither a line end nor a word character.
    FPadded.assign(2, '#');
    FPadded.append(subject);
    return {FPadded.data() + 2, subject.size()};
}

bool TTextMatcher::ValidSubject(std::string_view line) const {
    // A double-byte line's UTF-8 is valid as made.
    return FRule->FDoubleByte || (FRule->FUtf && utf8ValidPrefix(line) == line.size());
}

std::pair<size_t, size_t> TTextMatcher::FindRegex(std::string_view line, size_t from, bool valid) {
    if (!FRule->FDoubleByte) return MatchRegex(line, from, valid);
    // `from` is a character start of the line: its place in the UTF-8 is its first byte's.
    const size_t at =
        static_cast<size_t>(std::lower_bound(FFrom.begin(), FFrom.end(), from) - FFrom.begin());
    const auto [b, e] = MatchRegex(FUtf8, at, valid);
    if (b == npos) return {npos, npos};
    // A match ends at a character end of the UTF-8: the next character's line offset.
    return {FFrom[b], FFrom[e]};
}

size_t TTextMatcher::Find(std::string_view line) {
    if (!FRule->FOptions.Regex) return FindPlain(line, 0);
    if (FRule->FDoubleByte) ToUtf8(line);
    return FindRegex(line, 0, ValidSubject(line)).first;
}

std::vector<std::pair<size_t, size_t>> TTextMatcher::FindAll(std::string_view line) {
    std::vector<std::pair<size_t, size_t>> out;
    if (!FRule->CanMatch()) return out;
    if (!FRule->FOptions.Regex) {
        for (size_t i = FindPlain(line, 0); i != npos; i = FindPlain(line, i + FRule->FText.size()))
            out.emplace_back(i, i + FRule->FText.size());
        return out;
    }
    if (FRule->FDoubleByte) ToUtf8(line);
    const bool valid = ValidSubject(line);
    // Padded once for all the matches in the line.
    if (!valid && FRule->FUtf && !FRule->FDoubleByte) line = Padded(line);
    for (size_t from = 0; from <= line.size();) {
        std::pair<size_t, size_t> found;
        try {
            found = FindRegex(line, from, valid);
        } catch (const ERegexTooComplexError&) {
            break; // the matches up to where neither matcher could judge the rest
        }
        const auto [b, e] = found;
        if (b == npos) break;
        out.emplace_back(b, e);
        if (e > b) {
            from = e;
            continue;
        }
        // An empty match: the next try starts a character later.
        if (b >= line.size()) break;
        from = FRule->FDoubleByte ? CodePage::NextChar(line, b, FRule->FLead) : b + 1;
        if (FRule->FUtf && !FRule->FDoubleByte)
            while (from < line.size() && (static_cast<unsigned char>(line[from]) & 0xC0) == 0x80)
                ++from;
    }
    return out;
}

size_t TTextMatcher::FindRequired(const char* b, size_t from, size_t to) const {
    const auto one = static_cast<unsigned char>(FRule->FRequired);
    const unsigned char other = FRule->FRequiredOther;
    const void* at = std::memchr(b + from, one, to - from);
    size_t found = at ? static_cast<size_t>(static_cast<const char*>(at) - b) : to;
    if (other != one && found > from)
        if (const void* o = std::memchr(b + from, other, found - from))
            found = static_cast<size_t>(static_cast<const char*>(o) - b);
    return found;
}

size_t TTextMatcher::FindCandidate(const char* b, size_t from, size_t to) {
    const TTextRule& r = *FRule;
    if (r.FOptions.Regex) {
        if (!r.FWholeRegion) return from;
        // In UTF-8, the region's search stops before the line that holds its first invalid byte.
        size_t end = to;
        if (r.FUtf) {
            if (FRegionBase != b || FRegionTo != to || FRegionBad < from) {
                FRegionBase = b;
                FRegionTo = to;
                FRegionBad = from + utf8ValidPrefix({b + from, to - from});
            }
            if (FRegionBad < to) {
                const size_t before =
                    FRegionBad > from ? findLastLineEndIn(b, from, FRegionBad) : npos;
                end = before == npos ? from : before + 1;
            }
            if (end == from) return from;
        }
        bool gaveUp = false;
        const size_t at = MatchRegex({b + from, end - from}, 0, true, &gaveUp).first;
        // Where the region's search gave up, each line is judged on its own.
        if (gaveUp) return from;
        if (at == npos) return end;
        // An empty match at the region's end lies in its last line, unless a line end ends it.
        if (from + at == end && b[end - 1] != '\r' && b[end - 1] != '\n') return end - 1;
        return from + at;
    }
    const size_t n = r.FText.size();
    if (to - from < n) return to;
    // The two rare bytes, in either case, at their places in the needle, and then the needle
    // itself: a line is judged only where the text occurs (at a character or not).
    const std::string_view region(b, to);
    for (size_t at = from; at + n <= to; ++at) {
        at = FindBytePair(b, at, to - n, r.FRareAt, r.FRare, r.FRareOther, r.FRareAt2, r.FRare2,
                          r.FRare2Other);
        if (at == npos) return to;
        if (EqualAt(region, at)) return at;
    }
    return to;
}
