#pragma once
// The key header a job title may open with, "(key value, key=value, ...)",
// read and checked by free functions. Wide texts throughout; the regular
// expressions run on the UTF-8 form through PCRE's POSIX interface, their
// matches given in the C library's regmatch_t (see ZVPcreSearch.h). Every
// function reports by its result only: no exception leaves them, and no
// function reads past the text it is given. Thread-safe (no shared state).
#include <regex.h>

#include <map>
#include <string>

using ZVDocumentKeyPairs = std::map<std::wstring, std::wstring>;

// The pairs of the header into keys (a later key replaces an earlier one)
// and, when at least one pair was taken, the text behind the header into
// plainName; true then. The header is the bracket the name opens with, or
// the one that starts "(ZV_Roamjet, ". plainName stays untouched on false.
bool extractKeyPairsFromDocumentName(std::wstring const& name, ZVDocumentKeyPairs& keys, std::wstring& plainName);

// Trims name in place and takes the client process key out of its header;
// true when a piece holding the key was removed. A header left without any
// piece goes as a whole.
bool CleanDocumentName(std::wstring& name);

// True for a name without brackets, or whose header holds a known key.
bool ZVValidateDocKeyHeader(std::wstring const& name);

// True when the header data holds a preferred key, or else one of the others.
bool TestOptionalData(std::wstring const& data);

// True when pattern compiles and matches text; matchCount slots of matches
// receive byte offsets into text's UTF-8 form (matches may be null). A
// pattern that does not compile gives false.
bool TestMatchPattern(std::wstring const& text, std::wstring const& pattern, unsigned long matchCount,
                      regmatch_t* matches);

// Appends to keyList the part of text that match covers (byte offsets into
// text's UTF-8 form) and ","; an unset or out-of-range match adds nothing.
std::wstring AddKeyData(std::wstring const& text, std::wstring& keyList, regmatch_t* match);

// Control characters (codes 0 to 31) become "~".
void ReplaceInvalidNameCharacters(std::wstring& name);
