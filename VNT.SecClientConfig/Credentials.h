#pragma once
// The caller's credentials where the command line leaves them out: typed at
// the terminal that standard input is (the user name echoed, the password
// not), or, for "-p -", the password read from standard input. Either way
// no password has to stand in the argument list, which every local account
// can read while the command runs. Nothing is asked before every usage
// check has passed; prompts go to the standard error stream.
#include <string>

namespace SecClientConfig {

// The "-p" value that reads the password from standard input.
inline constexpr char kPasswordFromStdin[] = "-";

// Standard input is a terminal: what the options leave out can be asked.
bool CanAskOnTerminal();

// Nothing when clientName is given (the client's own credentials serve).
// Otherwise asks the user name when it is empty and the password when it
// is empty, and replaces "-p -" by standard input's first line. Throws
// ToolFailure when no password comes (the input ends, the line is empty or
// longer than any password) or the terminal cannot be set. A signal that
// ends the program while the password is typed ends it after the terminal
// echoes again.
void CompleteCredentials(std::string& userName, std::string& password, std::string const& clientName);

} // namespace SecClientConfig
