#pragma once
// Everything a scan needs, built in one place from what a search is asked for: the text, the
// options and the code page. The engine (its filters, counts and facts), the viewer, the window's
// check of a pattern and the harness all take their needle, rules and encodings from here, so that
// what one accepts, counts or shows the others do too.

#include "platform/core/CodePage.h"
#include "platform/core/SysUtils.h"
#include "search/OptionTable.h"
#include "search/SearchOptions.h"

#include <memory>

class TTextRule;
struct TEncodingSearch;

// The fallback page an automatic search reads with: `fallbackCodePage` itself, or for 0 the one
// the locale's language suggests (CodePage::FallbackFromLocale).
int EffectiveFallbackPage(int fallbackCodePage);

struct TScanPlan {
    AnsiString Needle;              // the text, in Page
    CodePage::LeadByteTable Lead{}; // Page's lead bytes
    TSearchOptions Options;
    int Page = 0;                          // the code page the text and a pattern read bytes in
    std::shared_ptr<const TTextRule> Rule; // the options' rule in Page; null for the plain search
    // With the automatic encoding: the fallback page (resolved), and what is looked for in each
    // encoding; 0 and null otherwise.
    int Fallback = 0;
    std::shared_ptr<const TEncodingSearch> Auto;

    // The same search: a result of one is a result of the other (the rules are made from the
    // rest).
    bool SameSearch(const TScanPlan& o) const {
        return Needle == o.Needle && Lead == o.Lead && SameResults(Options, o.Options) &&
               Page == o.Page && Fallback == o.Fallback;
    }
};

// The plan for `text` (in `page`) under `options`. Raises EPatternError for a pattern PCRE2
// refuses in any encoding the search reads files in: the page's, and with the automatic encoding
// UTF-8's and the fallback page's too.
TScanPlan MakeScanPlan(const AnsiString& text, const TSearchOptions& options, int page);

// A plan kept while the search stays the same: a pattern is compiled once per search, not once per
// file or phase.
class TScanPlanCache {
public:
    // The plan for the arguments, the last one when they ask for the same search.
    const TScanPlan& Get(const AnsiString& text, const TSearchOptions& options, int page);

private:
    std::unique_ptr<TScanPlan> FPlan;
};
