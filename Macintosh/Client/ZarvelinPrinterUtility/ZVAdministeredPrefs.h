#pragma once
// The shared preferences that the Preferences window edits, by name and
// kind. The window hands them to the setup helper as "key = value" lines;
// the helper, running as root, takes no other key and no value that is not
// of its key's kind, so a request can set nothing the window could not.
#include <string>

// "key = value" lines for every edited key that the process's shared
// preferences hold now.
std::string zvAdministeredPrefsText();

// Whether the window edits key and value is of that key's kind: a whole
// number, "true" or "false", a three-letter currency code or none, or a line of
// UTF-8 text without control characters (at most 1024 bytes).
bool zvIsAdministeredPref(std::string const& key, std::string const& value);

// Whether text is UTF-8 of at most limit bytes with no control character.
bool zvIsPlainTextLine(std::string const& text, std::size_t limit);
