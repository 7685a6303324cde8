/*
 * Builds the plan of a search and keeps the last one for reuse. A key of needle, lead bytes,
 * options and pages is compared first, and the rules are compiled when it differs from the kept
 * plan.
 */
#include "search/ScanPlan.h"

#include "search/EncodingScanner.h"
#include "search/TextMatcher.h"

namespace {

// What identifies a plan, before any rule is compiled.
TScanPlan keyOf(const AnsiString& text, const TSearchOptions& options, int page) {
    TScanPlan plan;
    plan.Needle = text;
    plan.Lead = CodePage::LeadBytes(page);
    plan.Options = options;
    plan.Page = page;
    if (options.AutoEncoding()) plan.Fallback = EffectiveFallbackPage(options.FallbackCodePage);
    return plan;
}

} // namespace

int EffectiveFallbackPage(int fallbackCodePage) {
    return fallbackCodePage != 0 ? fallbackCodePage : CodePage::FallbackFromLocale();
}

TScanPlan MakeScanPlan(const AnsiString& text, const TSearchOptions& options, int page) {
    TScanPlan plan = keyOf(text, options, page);
    if (!options.PlainMatch())
        plan.Rule = std::make_shared<const TTextRule>(text, plan.Lead, page, options);
    if (options.AutoEncoding())
        plan.Auto = std::make_shared<const TEncodingSearch>(text, page, plan.Fallback, options);
    return plan;
}

const TScanPlan& TScanPlanCache::Get(const AnsiString& text, const TSearchOptions& options,
                                     int page) {
    // The key holds the resolved fallback, so a 0 that now resolves to another page also makes a
    // new plan. If building throws, the old plan stays; a replacement ends references returned
    // earlier.
    if (!FPlan || !FPlan->SameSearch(keyOf(text, options, page)))
        FPlan = std::make_unique<TScanPlan>(MakeScanPlan(text, options, page));
    return *FPlan;
}
