/*
 * Builds the command table and routes the first argument to one command's Execute, or to the help
 * command. Return codes follow one rule: 0 when help was asked for and goes to stdout, and -1 when
 * help answers a usage error on stderr or when RunSecClientConfig catches an exception. dispatch
 * fills the table before any lookup, and the "help" entry it registers is what the usage-error
 * paths fetch.
 */
#include "Commands.h"
#include "ServerFailure.h"
#include "ZVProgramOptions.h"

#include <exception>
#include <iostream>

namespace SecClientConfig {

int Help::ShowHelp(bool toStdErr)
{
    // The stream also decides the result: stderr means help shown for a usage error, so -1, while
    // stdout means help asked for, so 0.
    std::ostream& out = toStdErr ? std::cerr : std::cout;
    out << kProgramName << " command options\n\n"
        << "where command is one of:\n";
    // Lists each registered command's name in the table's own iteration order.
    for (auto const& entry : commandMap_)
        out << "    " << entry.first << "\n";
    out << "\nFor help with individual commands, type:\n"
        << "    " << kProgramName << " help command\n";
    return toStdErr ? -1 : 0;
}

namespace {

int unknownCommand(std::string const& word)
{
    ErrorLine() << "Unknown command " << word << "\n\n";
    return commandMap_.at("help")->ShowHelp(true);
}

} // namespace

int Help::Execute(int argc, char const** argv)
{
    // "help" alone, with argv[1] being the word help, gives the general help; "help x" looks x up
    // in argv[2].
    if (argc < 3)
        return ShowHelp(false);
    auto const found = commandMap_.find(argv[2]);
    if (found == commandMap_.end())
        return unknownCommand(argv[2]);
    return found->second->ShowHelp(false);
}

namespace {

void registerCommands()
{
    AddCommand(std::make_shared<Help>());
    AddCommand(std::make_shared<GetDatacenters>());
    AddCommand(std::make_shared<ConfigureBootstrapUrl>());
    AddCommand(std::make_shared<EnrollClient>());
    AddCommand(std::make_shared<EnrollService>());
    AddCommand(std::make_shared<UnenrollClientSelf>());
    AddCommand(std::make_shared<UnenrollClient>());
    AddCommand(std::make_shared<UnenrollService>());
}

int dispatch(int argc, char const** argv)
{
    // Must run before any lookup below, since every path reads commandMap_.
    registerCommands();
    if (argc < 2)
        return commandMap_.at("help")->ShowHelp(true);
    // A help request, as zvIsHelpRequest judges argv, is answered on stdout with 0 before argv[1]
    // is looked up as a command.
    if (zvIsHelpRequest(argc, argv))
        return commandMap_.at("help")->ShowHelp(false);
    auto const found = commandMap_.find(argv[1]);
    if (found == commandMap_.end())
        return unknownCommand(argv[1]);
    // The command gets the whole argv, so its own options begin at argv[2].
    return found->second->Execute(argc, argv);
}

} // namespace

int RunSecClientConfig(int argc, char const** argv)
{
    // ToolFailure derives from std::runtime_error, so its handler must come first or the generic
    // handler would take it.
    try {
        return dispatch(argc, argv);
    } catch (ToolFailure const& failure) {
        ErrorLine() << failure.what() << "\n";
        return -1;
    } catch (std::exception const& error) {
        std::cerr << kProgramName << ": Caught exception: " << error.what() << "\n";
        return -1;
    }
}

} // namespace SecClientConfig
