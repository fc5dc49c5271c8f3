#pragma once
// What the two window programs write to a terminal before any window, in
// the user's language as their windows speak it: the login controller's
// table, which the set-up utility ships too, holds these shared lines.
// Each line is whole, without its newline.
#include <string>

// An argument the program does not take (ZVArgumentRefusal): an unknown
// option, or any other argument, with the command that shows the usage.
std::string zvArgumentRefusalLine(std::string const& program, std::string const& argument, bool option);

// There is no display to show the program's windows on, and where to start
// it instead.
std::string zvNoDisplayLine(std::string const& program);

// The two texts on one line, joined as the language joins a heading to
// what it says: the program's name to its words ("ZarvelinPrinterUtility: "),
// an alert's title to its text. French puts a no-break space before the
// colon, Chinese a full-width one.
std::string zvJoinedLine(std::string const& heading, std::string const& text);

// A sentence that goes on after a colon, as the language writes it there:
// English, French, Italian and Spanish go on in lower case, German (a
// whole sentence) and Chinese as written. Only an ordinary capitalised
// first word is lowered, never a name in capitals ("CUPS") or of mixed
// case ("ZarvelinPrinterUtility").
std::string zvAfterColon(std::string text);
