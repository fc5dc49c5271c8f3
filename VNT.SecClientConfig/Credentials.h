#pragma once
// The caller's credentials where the command line leaves them out: typed at
// the terminal that standard input is (the user name echoed, the password
// not), or, for "-p -", the password read from standard input. Either way
// no password has to stand in the argument list, which every local account
// can read while the command runs. Nothing is asked before every usage
// check has passed; prompts go to the standard error stream. The terminal
// also takes the administrator's yes or no to a question.
#include <string>

namespace SecClientConfig {

// The "-p" value that reads the password from standard input.
inline constexpr char kPasswordFromStdin[] = "-";

// Standard input is a terminal: what the options leave out can be asked.
bool CanAskOnTerminal();

// Writes the question with " [y/N] " and reads one line from the terminal:
// true only for "y" or "yes" in any case; any other line, an empty one or
// the input's end is a no. Ask only where CanAskOnTerminal.
bool AnsweredYes(std::string const& question);

// Nothing when clientName is given (the client's own credentials serve).
// Otherwise asks the user name when it is empty and the password when it
// is empty, and replaces "-p -" by standard input's first line. Throws
// ToolFailure when no password comes (the input ends, the line is empty or
// longer than any password) or the terminal cannot be set. A signal that
// ends the program while the password is typed ends it after the terminal
// echoes again.
void CompleteCredentials(std::string& userName, std::string& password, std::string const& clientName);

} // namespace SecClientConfig
