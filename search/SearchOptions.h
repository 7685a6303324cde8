#pragma once
// The ways a search may go beyond matching the text byte for byte: every option is off by
// default, and with all of them off a search is exactly the plain one. One value, read once when
// a search starts and handed by value to the engine, the fill, the viewer and the harness, so that
// what they count and show can never disagree. Options are grouped by what they change; a new group
// adds its fields with their defaults here.

struct TSearchOptions {
    // How the text is matched.
    bool IgnoreCase = false; // ASCII letters fold (PCRE2's own caseless matching in a pattern)
    bool WholeWord = false;  // no word character (ASCII letter, digit, '_') right before or after
    bool Regex = false;      // the text is a PCRE2 pattern, matched within each line

    bool operator==(const TSearchOptions&) const = default;
    bool IsDefault() const { return *this == TSearchOptions{}; }
    // Only how the text is matched differs from the plain search's.
    bool PlainMatch() const { return !IgnoreCase && !WholeWord && !Regex; }
};
