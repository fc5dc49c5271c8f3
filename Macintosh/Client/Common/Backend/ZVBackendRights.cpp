// Which user CUPS runs its helpers as, from its own configuration.
#include "ZVBackendRights.h"

#include "ZVSmallFile.h"
#include "zvTextUtils.h"

#include <cstdlib>
#include <sys/stat.h>

namespace {

// Returned whenever the file cannot be read or trusted, has no User line, or names "root" or "0".
constexpr char kDefaultUser[] = "lp";
constexpr char kDefaultServerRoot[] = "/etc/cups";
constexpr std::size_t kFilesConfLimit = 64 * 1024;
constexpr std::string_view kBlanks = " \t\r";

std::string_view confTrimmed(std::string_view text)
{
    // Trims blanks from both ends, e.g. "  User lp \r" gives "User lp"; an all-blank line gives an
    // empty view.
    std::size_t const first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The value of a "User name" line, or empty for any other line.
std::string_view userOfLine(std::string_view line)
{
    line = confTrimmed(line);
    std::size_t const blank = line.find_first_of(kBlanks);
    // The keyword must be exactly four bytes followed by a blank and match "User" in any case.
    // "UserX lp" fails, and a bare "User" fails too, since its npos is not 4.
    if (blank != 4 || zvCompareNoCase(line.substr(0, blank), "User") != 0)
        return {};
    std::string_view const value = confTrimmed(line.substr(blank));
    // Only the first word after the keyword counts: "User lp extra" gives "lp".
    return value.substr(0, value.find_first_of(kBlanks));
}

// Anyone who could write the file could make root's backend keep root.
bool trustedConfig(struct stat const& info)
{
    return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

std::string zvCupsUserOf(std::string_view filesConf)
{
    std::string_view user;
    // Every line is scanned and a later User line replaces an earlier one; the last line needs no
    // newline.
    while (!filesConf.empty()) {
        std::size_t const end = filesConf.find('\n');
        std::string_view const value = userOfLine(filesConf.substr(0, end));
        if (!value.empty())
            user = value;
        filesConf = end == std::string_view::npos ? std::string_view() : filesConf.substr(end + 1);
    }
    if (user.empty() || user == "root" || user == "0")
        return kDefaultUser;
    return std::string(user);
}

std::string zvCupsUser()
{
    char const* root = std::getenv("CUPS_SERVERROOT");
    // CUPS_SERVERROOT is used only when it is an absolute path.
    std::string const path =
        std::string(root != nullptr && *root == '/' ? root : kDefaultServerRoot) + "/cups-files.conf";
    std::string text;
    struct stat info = {};
    // A file that cannot be read, or that root does not own or that group or others may write,
    // gives kDefaultUser instead of its User line.
    if (zvReadSmallFile(path, kFilesConfLimit, ZVFileLinks::kFollow, text, &info) != ZVSmallFileRead::kRead ||
        !trustedConfig(info))
        return kDefaultUser;
    return zvCupsUserOf(text);
}
