/*
 * Turns the searched text into a UTF-8 needle and a fallback-page needle, each with its own rule,
 * and sets up the line scanners that look for them. The search object is filled once in its
 * constructor; a scanner keeps a reference to it and builds its page half later from the same
 * needle, lead bytes and rule.
 */
#include "search/EncodingScanner.h"

#include "search/TextMatcher.h"

namespace {

// The text's form in page `to`, or an empty text when some character of it has none there.
std::string strictly(std::string_view text, int from, int to) {
    std::string out;
    if (from == to) return std::string(text);
    return CodePage::ConvertStrict(text, from, to, out) ? out : std::string();
}

std::shared_ptr<const TTextRule> ruleFor(const std::string& needle, int page,
                                         const TSearchOptions& options) {
    // An empty needle gets no rule even when the options ask for one.
    if (options.PlainMatch() || needle.empty()) return nullptr;
    return std::make_shared<const TTextRule>(needle, CodePage::LeadBytes(page), page, options);
}

} // namespace

TEncodingSearch::TEncodingSearch(std::string_view text, int textPage, int fallbackPage,
                                 const TSearchOptions& options)
    : Utf8Needle(strictly(text, textPage, CodePage::UTF8)), Page(fallbackPage),
      PageLead(CodePage::LeadBytes(fallbackPage)),
      PageNeedle(strictly(text, textPage, fallbackPage)) {
    Utf8Rule = ruleFor(Utf8Needle, CodePage::UTF8, options);
    PageRule = ruleFor(PageNeedle, Page, options);
    // Asked once here, so that Run can return 0 without reading a file when neither needle can
    // match.
    Utf8CanMatch =
        TLineScanner(Utf8Needle, CodePage::LeadBytes(CodePage::UTF8), Utf8Rule).CanMatch();
    PageCanMatch = TLineScanner(PageNeedle, PageLead, PageRule).CanMatch();
}

TEncodingScanner::TEncodingScanner(const TEncodingSearch& search)
    : FSearch(search),
      FUtf8(search.Utf8Needle, CodePage::LeadBytes(CodePage::UTF8), search.Utf8Rule) {}

TLineScanner& TEncodingScanner::PageScanner() {
    if (!FPage) FPage.emplace(FSearch.PageNeedle, FSearch.PageLead, FSearch.PageRule);
    return *FPage;
}
