#pragma once
// When a backend may take the job's user that cupsd hands it (argv[2]) for
// the account it charges and releases to. cupsd checks who submits a job
// only at a destination whose operation policy is kZVAuthenticatedOpPolicy
// (a local user by its socket's credentials); anywhere else it takes
// whatever requesting-user-name the client sends, so any local user could
// have a job charged to another account. The destination is the one the
// job was submitted to: a job sent to a class runs on one of its member
// queues (PRINTER), but only the class's policy (CLASS, which cupsd sets
// beside PRINTER only then) was asked when the job came in. The policy
// asked now is the one the job came in under only when cupsd accepted the
// job on that destination after it last changed: seconds are cupsd's
// finest, so a job of the same second as the change is not believed either.
// An administrator of a computer with one user may have both backends believe
// every destination ("TrustUnauthenticatedQueues = true" in the shared
// preferences, believed only from a file root alone may write); a title's
// "@user:" still counts only where cupsd authenticated the submitter.
#include "ZVCupsReporter.h"
#include "ZVSchedulerQuestions.h"

#include <functional>
#include <string>
#include <string_view>

class ZVRootNoteStore;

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
// waiting while it does not answer, its lines on reporter), with the start
// of the cupsd that started the process (its parent), the last change of
// the destinations' files in CUPS_SERVERROOT (which cupsd sets; else
// "/etc/cups"), since when runs saw the destination's settings as they are
// (noting them for later runs) and, for an answer on the job, whether it
// was held as not believed before, as the run's notes say; tests of the
// backends put in their own answer.
using ZVDestinationPolicyQuestion = std::function<ZVQueuePolicyAnswer(
    ZVJobDestination const&, ZVCupsReporter const&, unsigned long cupsJobId, ZVRootNoteStore const& notes)>;
ZVQueuePolicyAnswer zvAskDestinationPolicy(ZVJobDestination const& destination, ZVCupsReporter const& reporter,
                                           unsigned long cupsJobId, ZVRootNoteStore const& notes);

// Whether the destination's present settings are those cupsd accepted the
// job under. What cupsd was seen to say (against its own scheduler, a
// private one of the tests):
// - printer-config-change-time moves with every lpadmin on the destination
//   ("-o printer-op-policy=" even to the value it has), with each member a
//   class gains or loses, and with a destination deleted and made anew;
//   not with cupsenable, cupsdisable, cupsaccept or cupsreject. cupsd
//   keeps a queue's across a restart but sets a class's to the start's
//   time, so a job that waits for a class across a restart is held.
// - The job's printer-uri is the submitter's own, kept when lpmove moves
//   the job (it rewrites job-printer-uri only), so a job moved even onto
//   a destination unchanged since is seen as accepted elsewhere. A job
//   sent to a class names the class in both; PRINTER is then the member.
// - But the job's owner (under the default policy, whoever names the user)
//   may rewrite its printer-uri with Set-Job-Attributes, and cupsd keeps a
//   second copy of time-at-creation or printer-uri that a submitter put in
//   its request (job-printer-uri it always removes): an answer that names
//   either twice tells nothing, and a job held once as not believed is
//   never believed again (ZVJobVerdictNotes.h), wherever it is moved.
// - A change of a policy's own rules in cupsd.conf moves no
//   destination's time: cupsd says nothing of it. Nor does a policy
//   edited in printers.conf while cupsd was stopped. A job accepted
//   before the running cupsd started is believed when its destinations'
//   files (printers.conf and classes.conf, which cupsd reads at its start
//   and rewrites as it runs) last changed before the second the job came
//   in, when a run under an earlier cupsd believed it, or when a run saw
//   the destination with the change time and policy it shows now under a
//   cupsd that had started by the job's second
//   (ZVDestinationSettingsNotes.h): the files' time alone cannot tell an
//   edit from cupsd's own saves. cupsd answers nothing before it has read
//   them, so a job of the second it started in came after that reading.
// - The job's user in cupsd's record (job-originating-user-name) is the one
//   cupsd hands the backend; one it names otherwise (after an owner had an
//   attribute of another letter case replace cupsd's own) is not believed.
enum class ZVJobAdmissionCheck
{
    kUnchanged,      // accepted on the destination after its last change
    kChangedSince,   // accepted before (or in the same second as) its last change
    kElsewhere,      // accepted on another destination, or held by another now
    kOtherUser,      // cupsd's record names another user than the one the backend was given
    kBeforeStart,    // accepted before the running cupsd started, nothing shows its settings were not edited since
    kHeldUnbelieved, // a run before held it as not believed
    kUntold,         // cupsd did not tell all of it, or its start is not known
};

// The check of answer (kPolicy) for destination and the job's user as cupsd
// handed it (argv[2]); destinations are compared as cupsd compares them,
// without regard to case, under either folder, users exactly.
ZVJobAdmissionCheck zvCheckJobAdmission(ZVJobDestination const& destination, ZVQueuePolicyAnswer const& answer,
                                        std::string_view user);

enum class ZVJobUserTrust
{
    kAuthenticated,       // cupsd authenticated the submitter
    kAdministratorTrusts, // it did not, and root's preferences believe the user anyway
    kUnchecked,           // nobody checked the user: the job is held
};

// The trust cupsd's answer on the destination and the job gives:
// kAuthenticated only for a policy that authenticates the submitter,
// unchanged since the job came in; reads the shared preferences only
// otherwise.
ZVJobUserTrust zvJobUserTrust(ZVJobDestination const& destination, ZVQueuePolicyAnswer const& answer,
                              std::string_view user);

// Notes the trust given for later runs in the run's notes
// (ZVJobVerdictNotes.h): a job kAuthenticated as believed (a note that goes
// once the job has ended, through the attempt the store opens), one held
// as kUnchecked on what cupsd said of it (its time among it) as never to be
// believed, but for one held only because nothing shows that its
// destination was not edited while cupsd was stopped (kBeforeStart): that
// may be shown yet, and a job cupsd could not be asked about may still be
// released. Then the store sweeps a few notes of jobs cupsd no longer
// keeps. As root.
void zvNoteJobVerdict(ZVRootNoteStore& notes, ZVJobDestination const& destination, ZVQueuePolicyAnswer const& answer,
                      ZVJobUserTrust trust, std::string_view user, unsigned long cupsJobId);

// The one "ERROR:" text of a job held as kUnchecked. For a policy cupsd
// named that does not authenticate: the destination, its policy, the user
// not believed, the queue tool's command that gives the destination the
// authenticating policy, and that its jobs are cancelled, not moved. For one that does: why the job's own admission
// does not let it count, and that only printing again helps. Where cupsd
// named no policy, or did not answer, what happened and how to release the
// job (cupsJobId 0: not known), never a change of a policy that may well
// be sound.
std::string zvUncheckedUserLine(ZVJobDestination const& destination, ZVQueuePolicyAnswer const& answer,
                                std::string_view user, unsigned long cupsJobId);
