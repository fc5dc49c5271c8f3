// The words for a failed exchange with the security framework service: a
// silent service and a refused connection name the service and what to
// check; anything else passes through as it was.
#include "ServerFailure.h"
#include "CancellationExceptions.h"
#include "CommunicationsError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using SecClientConfig::AgainstServer;
using SecClientConfig::ToolFailure;

// The text AgainstServer puts after the word service in each message, so every expected message
// below contains it unchanged.
std::string const kServer = "at https://sfs.example:8181/securityframeworkservice";

struct ServerFailureCase
{
    char const* what;
    std::function<void()> fail;
    std::string words; // empty: the failure passes through unchanged
};

TEST(ServerFailureTest, TimeOutsAndRefusedConnectionsNameTheServiceAndWhatToCheck)
{
    // Time-outs and CommunicationsErrors become a ToolFailure. The reason in parentheses comes
    // from the error code (11 or 14 here), or from the error's own text when no code is given. A
    // thrown message such as Error 11.13 never appears in the result. Cancellation and other
    // exceptions are not turned into a ToolFailure.
    std::vector<ServerFailureCase> const cases = {
        {"time-out", [] { throw VNT::Cancellation::TimeoutException("Error 11.13"); },
         "The security framework service " + kServer +
             " did not answer within 100 seconds. Check that it is running and that this machine can reach it, then "
             "run the command again."},
        {"refused", [] { throw VNT::ClientCommunications::CommunicationsError("Error 11.0", 11); },
         "The connection to the security framework service " + kServer +
             " failed (no connection could be made). Check its address and that it is running, then run the "
             "command again."},
        {"unknown name", [] { throw VNT::ClientCommunications::CommunicationsError("Error 11.14", 14); },
         "The connection to the security framework service " + kServer +
             " failed (its name is not known). Check its address and that it is running, then run the command "
             "again."},
        {"refused address",
         [] {
             throw VNT::ClientCommunications::CommunicationsError(
                 "the address cannot be used: it does not begin with http:// or https://");
         },
         "The connection to the security framework service " + kServer +
             " failed (the address cannot be used: it does not begin with http:// or https://). Check "
             "its address and that it is running, then run the command again."},
        {"cancelled", [] { throw VNT::Cancellation::OperationCancelledException("Cancelled"); }, ""},
        {"refusal", [] { throw std::runtime_error("Unknown datacenter id 'dc-9' or name ''"); }, ""},
    };
    // ToolFailure is caught before std::exception, so a translated failure is compared with its
    // words. Anything else counts as passed through, which only a case with empty words allows,
    // and its what() is printed if not.
    for (ServerFailureCase const& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            AgainstServer(kServer, c.fail);
            // Every case's work throws, so a normal return means AgainstServer dropped the
            // failure.
            ADD_FAILURE() << "nothing thrown";
        } catch (ToolFailure const& failure) {
            EXPECT_EQ(failure.what(), c.words);
        } catch (std::exception const& failure) {
            EXPECT_EQ(c.words, "") << failure.what();
        }
    }
}

TEST(ServerFailureTest, WorkThatSucceedsRunsOnce)
{
    int runs = 0;
    // When the work returns normally, AgainstServer runs it exactly once and throws nothing.
    AgainstServer(kServer, [&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

} // namespace
