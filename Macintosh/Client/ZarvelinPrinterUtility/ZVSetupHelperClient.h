#pragma once
// The set-up utility's road to the steps that need root: one small program
// without any toolkit, the setup helper, installed beside the utility. As
// root the utility runs it directly; any other user runs it through pkexec
// (Authorization.h), whose polkit action asks an administrator once and
// keeps the answer for a while. The helper checks every value it is given
// and does only the step it is asked for.
#include <functional>
#include <string>
#include <vector>

// The helper's program name, and its exit status for a request it refused
// (the request is wrong: nothing was changed).
inline constexpr char kZVSetupHelperName[] = "ZarvelinSetupHelper";
inline constexpr int kZVSetupHelperRefused = 2;
// Its exit status for a step that failed says why, so that the utility
// tells the user the remedy: the file system refused even root (read-only,
// a file locked against change), it is full, or the product folder is
// missing and cannot be made; anything else is kZVSetupHelperFailed.
inline constexpr int kZVSetupHelperFailed = 1;
inline constexpr int kZVSetupHelperNotWritable = 3;
inline constexpr int kZVSetupHelperNoSpace = 4;
inline constexpr int kZVSetupHelperNoProductFolder = 5;
// The preferences were saved, but the running shared-engine service did not
// take them (the helper asks it, as its token needs root's keys).
inline constexpr int kZVSetupHelperEngineNotReloaded = 6;
// The queue tool said it added the queue, but the printing system does not
// report it with the device and the policy it was given.
inline constexpr int kZVSetupHelperQueueNotAsAsked = 7;
// What a run gives back when the helper did not run, by pkexec's end
// (Authorization.h): the password prompt was closed; the rights were
// refused (a wrong password, or polkit said no); no authentication agent
// could ask for a password; pkexec is not installed; polkit's service does
// not run; pkexec failed otherwise (its words, in the run's text, say how);
// the helper could not start (missing, or not a program).
inline constexpr int kZVSetupHelperCanceled = -60006;
inline constexpr int kZVSetupHelperDenied = -60005;
inline constexpr int kZVSetupHelperNoAgent = -60007;
inline constexpr int kZVSetupHelperNoPkexec = -60090;
inline constexpr int kZVSetupHelperNoPolkit = -60091;
inline constexpr int kZVSetupHelperPkexecFailed = -60008;
inline constexpr int kZVSetupHelperNotStarted = -60031;

// Runs the helper with args (its request) and input on its standard input.
// Returns the helper's exit status (0 when it did the step) or one of the
// codes above; text gets what was printed, the helper's words or
// pkexec's, for the trace (and, for kZVSetupHelperPkexecFailed, the alert).
using ZVSetupHelperRunner =
    std::function<int(std::vector<std::string> const& args, std::string const& input, std::string& text)>;
int zvRunSetupHelper(std::vector<std::string> const& args, std::string const& input, std::string& text);

// The helper beside this program (the folder of /proc/self/exe), unless a
// test named another.
std::string zvSetupHelperPath();
void zvSetSetupHelperPathForTesting(std::string const& path);
