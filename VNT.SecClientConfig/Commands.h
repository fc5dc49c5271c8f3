#pragma once
// The eight commands of the enrolment tool. Each is stateless: its options
// live in Execute, which parses them, checks the required ones (and the
// credential rule where it takes credentials) and then drives the
// bootstrap configuration or the enrolment registrar.
#include "Command.h"

namespace SecClientConfig {

class Help : public Command
{
public:
    std::string name() override { return "help"; }
    // The general help: every command word in table order. Execute writes
    // it to the standard output stream when no word follows "help".
    int ShowHelp(bool toStdErr) override;
    int Execute(int argc, char const** argv) override;
};

class GetDatacenters : public Command
{
public:
    std::string name() override { return "get-datacenters"; }
    int ShowHelp(bool toStdErr) override;
    int Execute(int argc, char const** argv) override;
};

class ConfigureBootstrapUrl : public Command
{
public:
    std::string name() override { return "configure-bootstrap-url"; }
    int ShowHelp(bool toStdErr) override;
    int Execute(int argc, char const** argv) override;

    // "-r" as given when there is one, else the https URL of "-h".
    static std::string BootstrapUrl(std::string const& sfsUrl, std::string const& sfsHost);
};

class EnrollClient : public Command
{
public:
    std::string name() override { return "enroll-client"; }
    int ShowHelp(bool toStdErr) override;
    int Execute(int argc, char const** argv) override;
};

class EnrollService : public Command
{
public:
    std::string name() override { return "enroll-service"; }
    int ShowHelp(bool toStdErr) override;
    int Execute(int argc, char const** argv) override;
};

class UnenrollClientSelf : public Command
{
public:
    std::string name() override { return "unenroll-client-self"; }
    int ShowHelp(bool toStdErr) override;
    int Execute(int argc, char const** argv) override;
};

class UnenrollClient : public Command
{
public:
    std::string name() override { return "unenroll-client"; }
    int ShowHelp(bool toStdErr) override;
    int Execute(int argc, char const** argv) override;
};

class UnenrollService : public Command
{
public:
    std::string name() override { return "unenroll-service"; }
    int ShowHelp(bool toStdErr) override;
    int Execute(int argc, char const** argv) override;
};

// Registers the eight commands and runs the one argv[1] names; the general
// help when it names none, after saying so when the word is no command. A
// failure told in words (ServerFailure.h) ends it with "ERROR: " and the
// words; any other standard exception with "Caught exception: " and its
// text. The process exit status is the low
// eight bits of the result.
int RunSecClientConfig(int argc, char const** argv);

} // namespace SecClientConfig
