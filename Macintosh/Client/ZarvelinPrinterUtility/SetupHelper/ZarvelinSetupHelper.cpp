// The setup helper: the one program of the set-up utility that runs as
// root, started through pkexec (or directly by root). It takes one request,
// checks every value of it, does that one step and ends; it has no window
// and links no toolkit.
#include "ZVFdIO.h"
#include "ZVProgramOptions.h"
#include "ZVSetupHelperClient.h"
#include "ZVSetupRequest.h"
#include "ZVSetupSteps.h"

#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Printed for a help request before the root check, so any user can read it. The exit statuses it
// names must stay in step with what zvCarryOutSetupRequest and the refusal path below return.
constexpr char kUsage[] = "Usage: ZarvelinSetupHelper add-queue QUEUE URI DESCRIPTION < PRINTER.ppd\n"
                          "       ZarvelinSetupHelper delete-queue QUEUE\n"
                          "       ZarvelinSetupHelper save-preferences ACCOUNTING_SERVER < KEY=VALUE-LINES\n"
                          "       ZarvelinSetupHelper accept-certificate SERVER SHA256-FINGERPRINT\n"
                          "       ZarvelinSetupHelper make-product-folder\n"
                          "       ZarvelinSetupHelper check-shared-engine-keys\n"
                          "       ZarvelinSetupHelper confirm-destination QUEUE-OR-CLASS\n"
                          "Does, as root, the one step of the Zarvelin printer set-up utility that it is\n"
                          "asked for: adds or deletes a print queue, writes the shared preferences the\n"
                          "utility edits (and asks the running shared-engine service to reload them),\n"
                          "records an accounting server's certificate fingerprint, or makes the product\n"
                          "folder. For the package's postinst it looks at the shared-engine keys: while\n"
                          "every local user can know them (the package's, or the protocol keys) it says\n"
                          "so and keeps the notice the utility shows, which it removes otherwise.\n"
                          "For an administrator it confirms that nobody edited a queue's or class's\n"
                          "settings while cupsd was stopped, so that the jobs held for that may print.\n"
                          "The utility starts it through pkexec; it refuses any value it does\n"
                          "not expect and changes nothing then (exit status 2). A step that fails ends\n"
                          "with 3 where the file system refuses the change, 4 where it is full, 5 where\n"
                          "the product folder cannot be made, 1 otherwise; 6 when the preferences were\n"
                          "saved but the shared-engine service did not reload them; 7 when the queue tool\n"
                          "said it added the queue but the printing system does not report it with its\n"
                          "device and policy.\n";

// Only these two verbs take standard input. For every other verb it is left unread and the parser
// gets an empty input.
bool readsInput(std::string const& verb)
{
    return verb == "add-queue" || verb == "save-preferences";
}

// Standard input, one byte past the limit at most, so that a larger
// request is told apart.
bool readInput(std::string& input)
{
    // A read that zvReadToEnd reports as failed still counts when more than kZVSetupInputLimit
    // bytes came in. An oversized request therefore reaches zvParseSetupRequest and is refused
    // there with the refusal status, not reported as unreadable input.
    return zvReadToEnd(STDIN_FILENO, kZVSetupInputLimit + 1, input) || input.size() > kZVSetupInputLimit;
}

} // namespace

int main(int argc, char** argv)
{
    // Help is answered before anything else, so it needs neither root nor a valid request.
    if (zvIsHelpRequest(argc, argv)) {
        std::cout << kUsage;
        return 0;
    }
    // With argc 0 the range is empty and the parser gets no verb at all.
    std::vector<std::string> const args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Checked before standard input is read or anything is parsed. Without root nothing is
    // consumed or changed, and the status is the plain failure, not the refusal.
    if (::geteuid() != 0) {
        std::cerr << "ZarvelinSetupHelper: needs root; the set-up utility starts it through pkexec\n";
        return kZVSetupHelperFailed;
    }
    std::string input;
    if (!args.empty() && readsInput(args[0]) && !readInput(input)) {
        std::cerr << "ZarvelinSetupHelper: can't read standard input\n";
        return kZVSetupHelperFailed;
    }
    ZVSetupRequest request;
    std::string text;
    // On refusal text holds the reason, and no step has run yet.
    if (!zvParseSetupRequest(args, input, request, text)) {
        std::cerr << "ZarvelinSetupHelper: refused: " << text << "; nothing was changed\n";
        return kZVSetupHelperRefused;
    }
    // text is reused for the step's own report. The step's status passes through unchanged as the
    // exit status, and only a zero status prints on standard output.
    int const status = zvCarryOutSetupRequest(request, text);
    (status == 0 ? std::cout : std::cerr) << text;
    return status;
}
