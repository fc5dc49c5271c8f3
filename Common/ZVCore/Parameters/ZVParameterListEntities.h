#pragma once
// The character references of parameter-list values: "&gt;", "&lt;",
// "&amp;", "&apos;", "&quot;" (lower case only) and "&#" decimal or "&#x"
// hexadecimal ";" up to 255, each becoming one byte.

// Replaces them in place over the NUL-terminated value, which stays
// NUL-terminated. A reference still open at the end of the value (a prefix
// of a valid one) is dropped. false for any other text after "&": an
// unknown name, a missing ";", no digits, a stray character or a number
// above 255.
bool ReplaceDataEscapeSequences(char* value);
