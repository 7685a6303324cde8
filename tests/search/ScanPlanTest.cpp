#include "search/ScanPlan.h"
#include "search/EncodingScanner.h"
#include "search/FileSearch.h"
#include "search/TextMatcher.h"

#include "SearchTestUtil.h"
#include "WholeSearch.h"

#include <gtest/gtest.h>

using SearchTest::TempDir;
using SearchTest::WriteFile;

namespace {

TSearchOptions pattern(TSearchOptions::TEncoding encoding, int fallback = 0) {
    TSearchOptions o;
    o.Regex = true;
    o.Encoding = encoding;
    o.FallbackCodePage = fallback;
    return o;
}

constexpr auto System = TSearchOptions::TEncoding::System;
constexpr auto Auto = TSearchOptions::TEncoding::Auto;

} // namespace

// A pattern is refused when any encoding the search reads files in refuses it: the system's page
// always, and with the automatic encoding UTF-8 and the fallback page too. (*UTF) switches UTF-8
// on, which a single-byte page refuses and a double-byte one (read as UTF-8) takes; \C is refused
// in UTF-8 only.
TEST(ScanPlan, RefusesWhatAnyEncodingOfTheSearchRefuses) {
    struct Row {
        const char* name;
        int page;
        const char* text;
        TSearchOptions options;
        bool refused;
    } rows[] = {
        {"UTF-8 page takes (*UTF)", CodePage::UTF8, "(*UTF)a", pattern(System), false},
        {"single-byte fallback refuses (*UTF)", CodePage::UTF8, "(*UTF)a", pattern(Auto, 1252),
         true},
        {"double-byte fallback takes (*UTF)", CodePage::UTF8, "(*UTF)a",
         pattern(Auto, CodePage::Big5), false},
        {"single-byte page refuses (*UTF)", 1252, "(*UTF)a", pattern(System), true},
        {"single-byte page refuses it under auto too", 1252, "(*UTF)a",
         pattern(Auto, CodePage::Big5), true},
        {"single-byte page takes \\C", 1252, "a\\C", pattern(System), false},
        {"UTF-8 refuses \\C under auto", 1252, "a\\C", pattern(Auto, 1252), true},
        {"a plain text is no pattern", 1252, "(*UTF)a", TSearchOptions{}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CodePageScope page(r.page);
        if (r.refused) {
            EXPECT_THROW(MakeScanPlan(r.text, r.options, r.page), EPatternError);
            continue;
        }
        const TScanPlan plan = MakeScanPlan(r.text, r.options, r.page);
        EXPECT_EQ(plan.Needle, r.text);
        EXPECT_EQ(plan.Page, r.page);
        EXPECT_EQ(plan.Lead, CodePage::LeadBytes(r.page));
        EXPECT_EQ(plan.Rule != nullptr, !r.options.PlainMatch());
        EXPECT_EQ(plan.Auto != nullptr, r.options.AutoEncoding());
    }
}

// The fallback page is resolved once, here: 0 stands for the locale's suggestion, and only the
// automatic encoding has one.
TEST(ScanPlan, ResolvesTheFallbackPage) {
    EXPECT_EQ(EffectiveFallbackPage(0), CodePage::FallbackFromLocale());
    EXPECT_EQ(EffectiveFallbackPage(CodePage::GBK), CodePage::GBK);
    TSearchOptions o;
    EXPECT_EQ(MakeScanPlan("a", o, CodePage::UTF8).Fallback, 0);
    o.Encoding = Auto;
    const TScanPlan plan = MakeScanPlan("a", o, CodePage::UTF8);
    EXPECT_EQ(plan.Fallback, CodePage::FallbackFromLocale());
    ASSERT_TRUE(plan.Auto);
    EXPECT_EQ(plan.Auto->Page, plan.Fallback);
}

// The cache hands out the same plan (one compiled pattern) while the search stays the same.
TEST(ScanPlan, CacheKeepsThePlanWhileTheSearchIsTheSame) {
    TScanPlanCache cache;
    const TSearchOptions o = pattern(Auto, 1252);
    const auto rule = cache.Get("ne+dle", o, CodePage::UTF8).Rule;
    EXPECT_EQ(cache.Get("ne+dle", o, CodePage::UTF8).Rule, rule);
    EXPECT_NE(cache.Get("ne+dle", pattern(Auto, CodePage::GBK), CodePage::UTF8).Rule, rule);
    EXPECT_EQ(cache.Get("ne+dl", pattern(Auto, CodePage::GBK), CodePage::UTF8).Needle, "ne+dl");
}

// The harness's case: a pattern the fallback page refuses lists the file with the system's page
// alone, and ends the search under the automatic encoding before any file is read, in every mode.
TEST(ScanPlan, TheWholeSearchRefusesAPatternItsFallbackPageRefuses) {
    CodePageScope page(CodePage::UTF8);
    TempDir dir;
    WriteFile(dir / "a.txt", "a line\nb\n");
    for (const SearchTest::TEngineMode mode :
         {SearchTest::TEngineMode::OneThread, SearchTest::TEngineMode::Workers,
          SearchTest::TEngineMode::ReadAhead}) {
        TdmFileSearch engine;
        engine.SetOptions(pattern(System, 1252));
        EXPECT_EQ(SearchTest::WholeSearch(engine, dir.Path(), "(*UTF)a", mode),
                  (SearchTest::TWholeSearchResult{{dir / "a.txt"}, {1}}));
        engine.SetOptions(pattern(Auto, 1252));
        EXPECT_THROW(SearchTest::WholeSearch(engine, dir.Path(), "(*UTF)a", mode), EPatternError);
    }
}
