/*
 * Shared machinery for the commands. commandMap_ registers commands by name. ParseOptions walks
 * argv in option/value pairs from argv[2] and offers each pair to a list of known options. Checks
 * add to a caller's error flag and print through ErrorLine, so every usage problem is reported at
 * once. Help text is wrapped to 80 columns. The communications library is created with the
 * security root folder and the common config path filled in.
 */
#include "Command.h"

#include "ClientCommunications.h"
#include "Credentials.h"
#include "LibraryParameters.h"
#include "ZVPathRoot.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string_view>

namespace SecClientConfig {

using VNT::ClientCommunications::IClientCommunications;
using VNT::ClientCommunications::LibraryParameters;

// Keyed by each command's name(); adding a second command with the same name replaces the first.
std::map<std::string, std::shared_ptr<Command>> commandMap_;

namespace {

constexpr char kPasswordOption[] = "-p";
constexpr char kNoTerminal[] =
    "The user name and password can be asked for only on a terminal: give -u userName, and -p - "
    "with the password on standard input.\n";

// The first known option with a matching name takes the pair; CheckOption returns true for it even
// when it flags a repeat.
void offer(std::vector<Option> const& options, std::string const& option, std::string const& value, bool& error)
{
    for (Option const& known : options)
        if (CheckOption(known.name, known.value, error, option, value))
            return;
    error = true;
    ErrorLine() << "Unrecognized option " << option << "\n";
}

// Overwrites the password's characters in argv's own memory with zeros once the value has been
// copied out.
void wipe(char const* text)
{
    std::memset(const_cast<char*>(text), 0, std::strlen(text));
}

// The last word lacks its value. It is named only when it reads as an
// option: after a "-p" it may be a password typed one place off.
void reportMissingValue(int argc, char const** argv)
{
    // Called only for an odd word count. argc > 3 makes sure argv[argc - 2] is a word after the
    // command. For example, in "prog cmd -u bob -p -x" the last word "-x" follows "-p", so it is
    // not named as an option.
    std::string const last = argv[argc - 1];
    bool const afterPassword = argc > 3 && std::string(argv[argc - 2]) == kPasswordOption;
    if (last.starts_with('-') && !afterPassword)
        ErrorLine() << "Option " << last << " has no value.\n\n";
    else
        ErrorLine() << "The last option has no value: options come in pairs of an option and its value.\n\n";
}

std::shared_ptr<IClientCommunications> create(LibraryParameters parameters)
{
    parameters.setVntSecurityRootFolder(SecurityRoot());
    parameters.setCommonConfigFilePath(CommonConfigFilePath());
    return VNT::ClientCommunications::Create(parameters);
}

// The last space at or before width to break the line at: before an
// option ("[-x", "-x") where one is far enough in, so that an option stays
// with its value; npos when there is none.
std::size_t breakAt(std::string_view line, std::size_t width)
{
    // For example, with width 80 and spaces at 60 and 75, where "[-x" follows the space at 60, the
    // break is at 60 so that "[-x value" stays together.
    std::size_t const space = line.rfind(' ', width);
    // Only spaces past half the width are considered for an option break, so the first part of a
    // line is never cut very short.
    for (std::size_t at = space; at != std::string_view::npos && at > width / 2; at = line.rfind(' ', at - 1))
        if (at + 1 < line.size() && (line[at + 1] == '[' || line[at + 1] == '-'))
            return at;
    return space;
}

// A terminal of 80 columns shows each line whole: a longer line breaks at
// its last space that fits and goes on four columns further in than it
// starts; a word longer than a line stays whole.
std::string withinTerminalWidth(std::string const& text)
{
    constexpr std::size_t kColumns = 80;
    std::string wrapped;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t const end = std::min(text.find('\n', start), text.size());
        std::string_view line(text.data() + start, end - start);
        // An all-blank line counts its whole length as indent.
        std::size_t const indent = std::min(line.find_first_not_of(' '), line.size());
        std::size_t wordsStart = indent;
        std::string prefix;
        while (prefix.size() + line.size() > kColumns) {
            std::size_t const cut = breakAt(line, kColumns - prefix.size());
            // wordsStart stops a first line from being cut inside its own indent, which would
            // leave nothing on it.
            if (cut == std::string_view::npos || cut <= wordsStart)
                break;
            wrapped.append(prefix).append(line.substr(0, cut)).append("\n");
            line = line.substr(cut + 1);
            // Continuation lines start four columns deeper than the original indent; the prefix
            // length is counted against the 80 columns.
            prefix.assign(indent + 4, ' ');
            wordsStart = 0;
        }
        wrapped.append(prefix).append(line);
        if (end < text.size())
            wrapped += '\n';
        start = end + 1;
    }
    return wrapped;
}

} // namespace

std::ostream& ErrorLine()
{
    return std::cerr << kProgramName << ": ERROR: ";
}

void AddCommand(std::shared_ptr<Command> command)
{
    std::string const word = command->name();
    commandMap_[word] = std::move(command);
}

bool CheckOption(std::string const& name, std::string& value, bool& error, std::string const& option,
                 std::string const& givenValue)
{
    // Returns false only for a name mismatch; a match returns true whether or not it was a repeat.
    if (option != name)
        return false;
    // A non-empty value means the option was already given once.
    if (!value.empty()) {
        error = true;
        ErrorLine() << "Option " << name << " was specified more than once.\n";
    } else {
        value = givenValue;
    }
    return true;
}

void RequiredOption(std::string const& name, std::string& value, bool& error)
{
    if (!value.empty())
        return;
    error = true;
    ErrorLine() << "Required option " << name << " is missing.\n";
}

void ValidateUserNameAndPasswordOrClientNameWasProvided(std::string const& userName, std::string const& password,
                                                        std::string const& clientName, bool& error)
{
    // A user name with no password, or neither, is asked for on a terminal.
    bool const asking = clientName.empty() && password.empty() && CanAskOnTerminal();
    char const* message = nullptr;
    if (userName.empty() && password.empty() && clientName.empty())
        message = asking ? nullptr : "Neither a userName and password nor a clientName was provided.\n";
    else if (userName.empty() != password.empty())
        message =
            asking ? nullptr : "When a userName or password is provided then the other must be provided as well.\n";
    else if (!userName.empty() && !clientName.empty())
        message = "Either a userName and password or a clientName must be provided, but not both.\n";
    if (message == nullptr)
        return;
    error = true;
    ErrorLine() << message;
    // The hint about -u and "-p -" is added only when nothing that could stand in for asking was
    // given.
    if (password.empty() && clientName.empty())
        ErrorLine() << kNoTerminal;
}

void RequiredUserNameAndPassword(std::string& userName, std::string& password, bool& error)
{
    // On a terminal, missing values are left empty to be asked for later.
    if (CanAskOnTerminal())
        return;
    RequiredOption("-u", userName, error);
    RequiredOption("-p", password, error);
    if (userName.empty() || password.empty())
        ErrorLine() << kNoTerminal;
}

bool ParseOptions(int argc, char const** argv, std::vector<Option> const& options, bool& error)
{
    // argv[0] is the program and argv[1] the command, so complete option/value pairs make argc
    // even.
    if (argc % 2 != 0) {
        reportMissingValue(argc, argv);
        return false;
    }
    for (int i = 2; i < argc; i += 2) {
        std::string const option = argv[i];
        offer(options, option, argv[i + 1], error);
        if (option == kPasswordOption)
            wipe(argv[i + 1]);
    }
    return true;
}

int ReportUsageErrors(Command& command)
{
    std::cerr << "\n";
    return command.ShowHelp(true);
}

int WriteCommandHelp(bool toStdErr, std::string const& word, std::string const& text)
{
    (toStdErr ? std::cerr : std::cout) << withinTerminalWidth(kProgramName + std::string(" ") + word + text);
    // Help on standard error accompanies a usage error, so the answer is -1; otherwise it is 0.
    return toStdErr ? -1 : 0;
}

std::string SecurityRoot()
{
    return zvRootedPath(VNT::ClientCommunications::GetDefaultVntSecurityRootFolder());
}

std::string CommonConfigFilePath()
{
    return zvRootedPath(VNT::ClientCommunications::GetDefaultCommonConfigFilePath());
}

std::shared_ptr<IClientCommunications> CreateCommLib(std::string const& userName, std::string const& password,
                                                     std::string const& clientName)
{
    // A non-empty user name selects user and password, even if a client name was also passed;
    // otherwise the client name is used.
    if (!userName.empty())
        return create(LibraryParameters(userName, password));
    return create(LibraryParameters(clientName));
}

std::shared_ptr<IClientCommunications> CreateClientCommLib(std::string const& clientName)
{
    return create(LibraryParameters(clientName));
}

} // namespace SecClientConfig
