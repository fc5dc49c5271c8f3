#pragma once
// PCRE's POSIX interface behind a header of its own: its regex_t and
// regmatch_t clash with the C library's <regex.h>, which other headers
// (the test framework's among them) pull in, so only ZVPcreSearch.cpp sees
// them.
#include <span>
#include <string>

// Byte offsets of one match slot; -1 when the slot is unset.
struct ZVMatchSpan
{
    long start = -1;
    long end = -1;
};

// Compiles pattern (PCRE syntax) and searches text with as many slots as
// spans holds (two of its own when spans is empty); false when the pattern
// does not compile or the text does not match. The expression is freed on
// every path.
bool zvPcreSearch(std::string const& pattern, std::string const& text, std::span<ZVMatchSpan> spans);
