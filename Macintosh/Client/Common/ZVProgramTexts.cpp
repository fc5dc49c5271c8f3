/*
 * Builds terminal lines from localized templates, fetched by key with an English fallback, and
 * fills in "%0" and "%1" with zvReplaceSubstr.
 */
#include "ZVProgramTexts.h"

#include "ZVStringUtil.h"
#include "zvCFStringUtils.h"

#include <algorithm>

std::string zvArgumentRefusalLine(std::string const& program, std::string const& argument, bool option)
{
    std::string line = option ? zvLoginCtrlText("Cli_UnknownOption", "%0: unknown option '%1' (try '%0 --help')")
                              : zvLoginCtrlText("Cli_UnexpectedArgument", "%0: unexpected argument '%1' (try '%0 "
                                                                          "--help')");
    // The argument last: it is the user's, and may hold "%0" itself.
    zvReplaceSubstr(line, "%0", program);
    // Any "%1" brought in by the program name would be replaced here too.
    zvReplaceSubstr(line, "%1", argument);
    return line;
}

std::string zvJoinedLine(std::string const& heading, std::string const& text)
{
    std::string line = zvLoginCtrlText("Cli_Join", "%0: %1");
    // The text last: it may hold "%0" itself.
    zvReplaceSubstr(line, "%0", heading);
    zvReplaceSubstr(line, "%1", text);
    return line;
}

std::string zvAfterColon(std::string text)
{
    // When the table entry for the language is anything other than "lower", the text is left as
    // written.
    if (zvLoginCtrlText("Cli_CaseAfterColon", "lower") != "lower")
        return text;
    // The first word ends at a space, a no-break space, a comma, a period, a colon or a semicolon,
    // or at the end of the text.
    std::size_t const wordEnd = std::min(text.find_first_of(" \u00a0,.:;"), text.size());
    bool const capitalised = wordEnd > 0 && text[0] >= 'A' && text[0] <= 'Z' &&
                             std::all_of(text.begin() + 1, text.begin() + static_cast<std::ptrdiff_t>(wordEnd),
                                         [](char c) { return !(c >= 'A' && c <= 'Z'); });
    // Only a capital followed by no other capitals is lowered: "Cannot open" becomes "cannot
    // open", while "CUPS failed" and "MacBook" stay as written.
    if (capitalised)
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::string zvNoDisplayLine(std::string const& program)
{
    std::string line = zvLoginCtrlText("Cli_NoDisplay", "%0: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                                                        "start it in a desktop session, from the menu or from a "
                                                        "terminal of the session");
    zvReplaceSubstr(line, "%0", program);
    return line;
}
