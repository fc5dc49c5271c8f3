#pragma once
// When a backend may take the job's user that cupsd hands it (argv[2]) for
// the account it charges and releases to. cupsd checks who submits a job
// only at a destination whose operation policy is kZVAuthenticatedOpPolicy
// (a local user by its socket's credentials); anywhere else it takes
// whatever requesting-user-name the client sends, so any local user could
// have a job charged to another account. The destination is the one the
// job was submitted to: a job sent to a class runs on one of its member
// queues (PRINTER), but only the class's policy (CLASS, which cupsd sets
// beside PRINTER only then) was asked when the job came in. An
// administrator of a computer with one user may have both backends believe
// every destination ("TrustUnauthenticatedQueues = true" in the shared
// preferences, believed only from a file root alone may write); a title's
// "@user:" still counts only where cupsd authenticated the submitter.
#include "ZVCupsReporter.h"
#include "ZVQueueOpPolicy.h"

#include <functional>
#include <string>
#include <string_view>

struct ZVJobDestination
{
    std::string name; // empty when cupsd named none
    ZVDestinationKind kind = ZVDestinationKind::kPrinter;
};

// The destination the job was sent to, as cupsd names it: the class (CLASS)
// when the job went to one, else the printer (PRINTER); an empty name when
// neither is set.
ZVJobDestination zvCurrentJobDestination();

// The destination's policy, asked of the scheduler (zvAskQueueOpPolicy,
// waiting while it does not answer, its lines on reporter); tests of the
// backends put in their own answer.
using ZVDestinationPolicyQuestion =
    std::function<ZVQueuePolicyAnswer(ZVJobDestination const&, ZVCupsReporter const&, unsigned long cupsJobId)>;
ZVQueuePolicyAnswer zvAskDestinationPolicy(ZVJobDestination const& destination, ZVCupsReporter const& reporter,
                                           unsigned long cupsJobId);

enum class ZVJobUserTrust
{
    kAuthenticated,       // cupsd authenticated the submitter
    kAdministratorTrusts, // it did not, and root's preferences believe the user anyway
    kUnchecked,           // nobody checked the user: the job is held
};

// The trust a policy gives (empty: cupsd named none); reads the shared
// preferences only for a policy that does not authenticate.
ZVJobUserTrust zvJobUserTrust(std::string_view policy);

// The one "ERROR:" text of a job held as kUnchecked. For a policy cupsd
// named: the destination, its policy, the user not believed and the queue
// tool's command that gives the destination the authenticating policy.
// Where cupsd named none, or did not answer, what happened and how to
// release the job (cupsJobId 0: not known), never a change of a policy
// that may well be sound.
std::string zvUncheckedUserLine(ZVJobDestination const& destination, ZVQueuePolicyAnswer const& answer,
                                std::string_view user, unsigned long cupsJobId);
