#pragma once
// What it means for a line to hold the text when a search option changes how the text is matched
// (ignoring case, whole words, a regular expression). The plain search never comes here.
//
// TTextRule is the compiled rule: immutable, built once per search and shared by every thread.
// TTextMatcher applies it on one thread (it owns the regular expression's match data). Both see
// only whole lines: a line holds no CR, LF or NUL.
//
// - Ignore case: the ASCII letters A-Z and a-z compare equal to each other, and only where a
//   character starts: the second byte of a double-byte character compares exactly.
// - Whole word: a match counts only where neither the character before it nor the one after it
//   (within the line) is a word character: an ASCII letter, digit or '_' standing alone. Any later
//   occurrence in the line may qualify when an earlier one does not.
// - Regular expression: PCRE2 with its JIT, matched within the line (multiline, CR, LF and CR LF
//   being its newlines). In UTF-8 the pattern and the line are UTF-8 (invalid bytes never match
//   and never end the search; a line that holds some is matched by PCRE2's interpreter, its JIT
//   mistaking some character types there) and \C is refused; in a single-byte page bytes are
//   characters (a pattern can't switch UTF-8 on); in a double-byte page the line is converted to
//   UTF-8 character by character and offsets map back, so a match starts and ends at character
//   boundaries. Ignore case is PCRE2's caseless matching; whole word wraps the pattern P as
//   (?-i:(?<![A-Za-z0-9_]))(?:P)(?-i:(?![A-Za-z0-9_])), the boundaries case-sensitive whatever
//   the options, the items that must start a pattern kept in front and a \Q or an extended-mode
//   comment P leaves open closed first. An empty match counts.

#include "platform/core/CodePage.h"
#include "platform/core/SysUtils.h"
#include "search/SearchOptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// An invalid pattern: the message is PCRE2's, followed by where in the pattern it stopped.
class EPatternError : public Exception {
public:
    EPatternError(AnsiString message, AnsiString reason, size_t position)
        : Exception(std::move(message)), Reason(std::move(reason)), Position(position) {}
    AnsiString Reason; // PCRE2's error text
    size_t Position;   // the characters of the pattern before the point where it failed
};

// A line neither of PCRE2's matchers could judge: the backtracking one gave up at its limits and
// the one that does not backtrack can't decide (a back-reference or another item it refuses, or
// limits of its own). Raised without a path ("Regular expression too complex"); the scan of a
// file raises it again as "Regular expression too complex for <path>".
class ERegexTooComplexError : public Exception {
public:
    using Exception::Exception;
};
inline constexpr std::string_view RegexTooComplex = "Regular expression too complex";
inline constexpr std::string_view RegexTooComplexFor = "Regular expression too complex for %s";

struct TPatternCode; // the compiled pattern, released with the rule

class TTextRule {
public:
    // Raises EPatternError for a pattern PCRE2 refuses. `codePage` decides how a pattern reads
    // bytes (UTF-8, single-byte, double-byte); `lead` is its lead-byte table.
    TTextRule(std::string_view text, const CodePage::LeadByteTable& lead, int codePage,
              const TSearchOptions& options);
    ~TTextRule();

    // False when no line can hold the text (an empty text; a plain text with CR, LF or NUL).
    bool CanMatch() const { return FCanMatch; }
    const TSearchOptions& Options() const { return FOptions; }

private:
    friend class TTextMatcher;
    void CompilePattern(int codePage);
    // FRequired and FRequiredOther from the compiled pattern.
    void FindRequired();
    // Compiles `source`: `pattern` itself, or `pattern` with `opening` bytes inserted after its
    // first `lead` bytes (and more after its end). Raises EPatternError, its position counted in
    // `pattern`'s characters.
    TPatternCode* Compile(const std::string& source, const std::string& pattern, uint32_t flags,
                          size_t lead = 0, size_t opening = 0);
    // The page's character table, made on first use.
    static std::shared_ptr<const std::vector<std::string>>
    CharTable(int codePage, const CodePage::LeadByteTable& lead);
    static std::shared_ptr<const std::vector<std::string>>
    BuildCharTable(int codePage, const CodePage::LeadByteTable& lead);

    std::string FText;
    CodePage::LeadByteTable FLead;
    TSearchOptions FOptions;
    bool FDoubleByte = false;
    bool FUtf = false; // a pattern reads UTF-8 (the page's own, or a double-byte line converted)
    bool FCanMatch = false;
    // Plain text: the two rarest bytes of the needle and their other cases (the same byte when
    // none, or when case counts).
    size_t FRareAt = 0, FRareAt2 = 0;
    unsigned char FRare = 0, FRareOther = 0, FRare2 = 0, FRare2Other = 0;
    // Regular expression.
    std::unique_ptr<TPatternCode> FCode;
    // Regular expression: a byte every match holds (one PCRE2 found the pattern requires), or -1;
    // FRequiredOther its other case (the same byte when it has none). A line without either holds
    // no match.
    int FRequired = -1;
    unsigned char FRequiredOther = 0;
    // A match over many lines at once finds the first line that can hold one: true unless the
    // pattern may look past a line's ends (lookaround, \A \z \Z \G, changed options, verbs).
    bool FWholeRegion = false;
    // Double-byte pages: the UTF-8 of each character, at (lead << 8 | trail) or at the byte; made
    // once per page and lead-byte table in the process, and shared by the rules for it.
    std::shared_ptr<const std::vector<std::string>> FUtf8Of;
};

class TTextMatcher {
public:
    explicit TTextMatcher(std::shared_ptr<const TTextRule> rule);
    ~TTextMatcher();
    TTextMatcher(const TTextMatcher&) = delete;
    TTextMatcher& operator=(const TTextMatcher&) = delete;

    static constexpr size_t npos = static_cast<size_t>(-1);
    // Where the first match in the line that counts begins, or npos.
    size_t Find(std::string_view line);
    // Without a regular expression a match is judged by its own bytes and the characters on
    // either side: a line need not be seen whole. Then the length of the text, and the first
    // match that counts starting at a character start from `from` on (the bytes before it being
    // the line's), or npos.
    bool JudgesByNeighbours() const { return !FRule->FOptions.Regex; }
    size_t TextLength() const { return FRule->FText.size(); }
    size_t FindFrom(std::string_view line, size_t from) const { return FindPlain(line, from); }
    // Every match in the line that counts, left to right, not overlapping, as [begin, end); Find
    // raises ERegexTooComplexError where neither matcher can judge the line, FindAll gives the
    // matches before that point.
    std::vector<std::pair<size_t, size_t>> FindAll(std::string_view line);
    // b[from, to) is whole lines, each with its line end (the last one perhaps without). The first
    // offset in it where a match may begin, or `to`: a line before that offset's line holds none.
    // Calls with the same b and to and a growing from may share what an earlier one learned of the
    // bytes: NewBlock() before the bytes at b change.
    size_t FindCandidate(const char* b, size_t from, size_t to);
    void NewBlock() { FRegionBase = nullptr; }
    // A regular expression with a byte every match holds: a line without it holds no match.
    bool HasRequired() const { return FRule->FRequired >= 0; }
    // The first offset in b[from, to) of that byte (in either case), or `to`.
    size_t FindRequired(const char* b, size_t from, size_t to) const;

private:
    // Plain text: the first match at a character start from `from` on, or npos.
    size_t FindPlain(std::string_view line, size_t from) const;
    // The same where every byte is a character.
    size_t FindPlainBytes(std::string_view line, size_t from) const;
    bool EqualAt(std::string_view line, size_t at) const;
    // Regular expression on `subject` from `from`: [begin, end) of the first match, or npos.
    // When the backtracking matcher gives up at PCRE2's limits: with `gaveUp`, npos and it set;
    // without, the DFA matcher judges the subject (its match the leftmost, longest one), and
    // where it cannot, ERegexTooComplexError. `valid`: the subject is known to be valid UTF-8.
    std::pair<size_t, size_t> MatchRegex(std::string_view subject, size_t from, bool valid,
                                         bool* gaveUp = nullptr);
    // PCRE2's DFA matcher on the subject (`code` a pcre2_code), its match in the match data.
    // Whether there is one; ERegexTooComplexError when it cannot tell.
    bool DfaMatch(const void* code, const unsigned char* subject, size_t length, size_t from,
                  uint32_t options);
    // The subject a line gives (in a double-byte page, its UTF-8) is valid UTF-8.
    bool ValidSubject(std::string_view line) const;
    // A subject that is not valid UTF-8, copied after two bytes of padding into FPadded.
    std::string_view Padded(std::string_view subject);
    // The line as UTF-8 in FUtf8, and FFrom: the line offset of each UTF-8 byte.
    void ToUtf8(std::string_view line);
    std::pair<size_t, size_t> FindRegex(std::string_view line, size_t from, bool valid);

    std::shared_ptr<const TTextRule> FRule;
    void* FMatchData = nullptr;
    std::string FUtf8;
    std::vector<size_t> FFrom;
    std::string FPadded;         // a subject that is not valid UTF-8, after two bytes of padding
    std::vector<int> FWorkspace; // the DFA matcher's
    // FindCandidate in UTF-8: the first byte of b[.., to) that is not valid UTF-8 (or to), at the
    // region b and to it was found for.
    const char* FRegionBase = nullptr;
    size_t FRegionTo = 0, FRegionBad = 0;
};
