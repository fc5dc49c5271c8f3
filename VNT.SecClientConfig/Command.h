#pragma once
// The frame of the enrolment tool: the command table, the option-pair
// parsing and the credential rule every command shares, and the client
// communications handle made from the credentials on the command line.
// Diagnostics and prompts go to the standard error stream; the standard
// output stream carries only help asked for with "help", the datacenter
// list, the certificate a bootstrap configuration pinned and the line an
// enrolment ends with.
#include "IClientCommunications.h"

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace SecClientConfig {

// The fixed program name of every help text (not argv[0]).
inline constexpr char kProgramName[] = "VNT.SecClientConfig";

// What the help of every command that takes a user's password says of it.
inline constexpr char kAskedCredentialsHelp[] =
    "    Left out, the user name and password are asked for on the terminal (the password unseen);\n"
    "    -p - reads the password from standard input.\n";

// The standard error stream with "VNT.SecClientConfig: ERROR: " written:
// every diagnostic line names the program it comes from.
std::ostream& ErrorLine();

class Command
{
public:
    virtual ~Command() = default;
    virtual std::string name() = 0;
    // -1 when written to the standard error stream, else 0.
    virtual int ShowHelp(bool toStdErr) = 0;
    // The whole argument vector, program path and command word included.
    virtual int Execute(int argc, char const** argv) = 0;
};

// Keyed by the command word; iteration is the words' byte order.
extern std::map<std::string, std::shared_ptr<Command>> commandMap_;

// A later command with the same word replaces the earlier one.
void AddCommand(std::shared_ptr<Command> command);

// false when option is not name; otherwise stores givenValue, or reports a
// repeat when value holds one already.
bool CheckOption(std::string const& name, std::string& value, bool& error, std::string const& option,
                 std::string const& givenValue);
void RequiredOption(std::string const& name, std::string& value, bool& error);
// A user name with its password, or a client name: at most one message,
// and a line on how to give the password where it cannot be asked for.
// On a terminal a missing user name and password, or a missing password,
// pass: CompleteCredentials (Credentials.h) asks for them.
void ValidateUserNameAndPasswordOrClientNameWasProvided(std::string const& userName, std::string const& password,
                                                        std::string const& clientName, bool& error);
// "-u" and "-p" of the commands that take no client name: required where
// they cannot be asked for on a terminal.
void RequiredUserNameAndPassword(std::string& userName, std::string& password, bool& error);

// An option word a command knows and where its value goes.
struct Option
{
    char const* name;
    std::string& value;
};

// Offers each option pair from argv[2] on to the options in their order;
// reports every pair none takes. false, with nothing parsed, when a value
// is missing (an odd argc): the last word is then named as the option
// without its value, followed by an empty line. The value of every "-p" is wiped from argv
// as soon as it is read, so the password is not left in the process's
// command line for others to see while the command runs.
bool ParseOptions(int argc, char const** argv, std::vector<Option> const& options, bool& error);

// After usage errors: an empty line, then the command's help (-1).
int ReportUsageErrors(Command& command);

// Writes "VNT.SecClientConfig <word>" and the help text; -1 or 0.
int WriteCommandHelp(bool toStdErr, std::string const& word, std::string const& text);

// The security root as this machine's paths place it (ZV_ROOT moves it).
std::string SecurityRoot();

// The common configuration file, under the same root.
std::string CommonConfigFilePath();

// User mode when userName is non-empty, else enrolled-client mode.
std::shared_ptr<VNT::ClientCommunications::IClientCommunications>
CreateCommLib(std::string const& userName, std::string const& password, std::string const& clientName);
// The handle of an enrolled client, authenticating as that client.
std::shared_ptr<VNT::ClientCommunications::IClientCommunications> CreateClientCommLib(std::string const& clientName);

} // namespace SecClientConfig
