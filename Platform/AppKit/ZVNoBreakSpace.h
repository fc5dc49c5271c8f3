#pragma once
// The no-break spaces of a text a window shows. A language's typography
// sets some beside its punctuation (French « », and before : ; ! ?): they
// are text, shown, copied and printed as they are, and keep a line from
// ending beside the mark. Others join the words of what a reader copies or
// types (a command's words, a fingerprint's groups) so that a wrapping line
// keeps them together: those are shown, copied and printed as plain spaces,
// a back end keeping the words on one line by other means.
#include <cstddef>
#include <string>

inline constexpr char kZVNoBreakSpace[] = "\u00a0";

// Whether the no-break space that starts at the byte joins words, rather
// than setting off a punctuation mark.
bool zvNoBreakSpaceJoinsWords(std::string const& text, std::size_t at);

// The text with each no-break space that joins words made a plain space.
std::string zvWithPlainJoins(std::string text);
