#pragma once
// Substring replacement, commands kept whole in wrapping text, prefix and
// suffix tests and the trace file path.
// Stateless and re-entrant; comparisons are case-sensitive and exact.
#include <initializer_list>
#include <string>
#include <string_view>

// Replaces every occurrence of what, left to right, resuming right after
// each inserted text (so with never gets searched again). Returns the number
// of replacements; an empty what replaces nothing.
long zvReplaceSubstr(std::wstring& text, std::wstring const& what, std::wstring const& with);
long zvReplaceSubstr(std::string& text, std::string const& what, std::string const& with);
// The number's decimal text as the replacement ("%.3f" for double).
long zvReplaceSubstr(std::wstring& text, std::wstring const& what, unsigned int with);
long zvReplaceSubstr(std::wstring& text, std::wstring const& what, unsigned long with);
long zvReplaceSubstr(std::wstring& text, std::wstring const& what, unsigned long long with);
long zvReplaceSubstr(std::wstring& text, std::wstring const& what, int with);
long zvReplaceSubstr(std::wstring& text, std::wstring const& what, long with);
long zvReplaceSubstr(std::wstring& text, std::wstring const& what, long long with);
long zvReplaceSubstr(std::wstring& text, std::wstring const& what, double with);
long zvReplaceSubstr(std::string& text, std::string const& what, unsigned long with);

// The narrow message form: after a replacement at p the search resumes at
// p + |with| - |what| + 1, so a shorter replacement is searched again.
// Returns the number of replacements; an empty what replaces nothing.
long zvReplaceSubstring(std::string& text, std::string const& what, std::string const& with);

// The command a user reads, copies or types, built from its words: each
// word the shell would split, expand or read as an operator in the
// shell's single quotes (a quote inside it closed, escaped and opened
// again), and a no-break space, a soft hyphen or any other character
// that a copy or a wrapping line could change given by printf's octal
// escape, so that the shell hands every word to the program exactly.
// Words are joined by plain spaces.
std::string zvShellCommand(std::initializer_list<std::string_view> words);
// The same command at the end of text, for a line built in one buffer.
void zvAppendShellCommand(std::string& text, std::initializer_list<std::string_view> words);
// One word of such a command.
std::string zvShellWord(std::string_view word);

// The command with no-break spaces between its words, so that a wrapping
// text keeps it on one line, as it is typed.
std::string zvUnbrokenCommand(std::string const& command);
// The text with the command in it, wherever a translation puts it, unbroken.
std::string zvWithUnbrokenCommand(std::string text, std::string const& command);

bool zvStartsWith(std::wstring const& text, wchar_t c);
bool zvEndsWith(std::wstring const& text, wchar_t c);
// False when either text is empty.
bool zvStartsWith(std::wstring const& text, std::wstring const& prefix);
bool zvStartsWith(std::string const& text, std::string const& prefix);
bool zvStartsWithStr(std::string const& text, std::string const& prefix);
// False when either text is empty; on true, *position (when given) is
// where the suffix starts.
bool zvEndsWith(std::wstring const& text, std::wstring const& suffix, unsigned long* position = nullptr);
bool zvEndsWith(std::string const& text, std::string const& suffix, unsigned long* position = nullptr);

// The trace folder (under the ZV_ROOT path root), "/" and the file name.
// The folder is not created here.
std::wstring getTracingFile(std::wstring const& fileName);
// The path root: empty unless ZV_ROOT moves the product paths.
std::wstring getSupportFileLocation();
