#pragma once
// Sets the ANSI code page for one test (or one block of it) and puts the previous one back, even
// when an assertion leaves the test early: the page is process-wide.

#include "platform/core/CodePage.h"

class CodePageScope {
public:
    explicit CodePageScope(int page) : FOld(CodePage::GetACP()) { CodePage::SetACP(page); }
    ~CodePageScope() { CodePage::SetACP(FOld); }
    CodePageScope(const CodePageScope&) = delete;
    CodePageScope& operator=(const CodePageScope&) = delete;

private:
    int FOld;
};
