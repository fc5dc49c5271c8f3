/*
 * Deletes a directory's contents depth first and, when asked, the directory itself, throwing on
 * the first failure. deleteTree lists one folder without following links and checks each name. It
 * recurses through deleteEntry into subfolders, removes other entries, then closes the listing
 * before rmdir. Entries whose names start with a dot are skipped; they remain, so rmdir of the
 * folder holding them fails and throws.
 */
#include "ZVDirectoryTree.h"

#include "ZVDirIndex.h"
#include "ZVException.h"
#include "ZVFileUtil.h"
#include "ZVTraceFunction.h"

#include <cerrno>

namespace {

constexpr unsigned long kCannotList = 36000;
constexpr unsigned long kListingFailed = 36001;
constexpr unsigned long kBadEntryName = 36002;
constexpr unsigned long kCannotRemoveFile = 36003;
constexpr unsigned long kCannotRemoveFolder = 36004;

std::wstring targetPath(std::wstring const& parent, std::wstring const& name)
{
    std::wstring target = parent;
    // Example: "/tmp" or "/tmp/" with "x" gives "/tmp/x"; an empty parent gives "/x".
    if (target.empty() || target.back() != L'/')
        target += L'/';
    return target + name;
}

// A name whose bytes are not UTF-8 decodes with U+FFFD in it and, encoded
// again, would name another entry or none (a "/" can only come from such
// bytes too): joined to the folder it could name something elsewhere.
void checkEntryName(std::wstring const& name)
{
    // A throw here leaves the loop, and ZVFindFile's destructor closes the listing.
    if (name.empty() || name.find_first_of(L"/\uFFFD") != std::wstring::npos)
        throw ZVException(__FILE__, __LINE__, kBadEntryName, kBadEntryName, eZVSeverityFatal);
}

void deleteTree(std::wstring const& parent, std::wstring const& name, bool removeFolder, unsigned depth);

void deleteEntry(std::wstring const& target, std::wstring const& name, bool isFolder, unsigned depth)
{
    if (isFolder) {
        // The subfolder's own path becomes the parent, one level deeper.
        deleteTree(target, name, true, depth + 1);
        return;
    }
    std::wstring const path = target + L"/" + name;
    if (zvwremove(path.c_str()) != 0) {
        // Saved at once, before later calls can overwrite errno.
        int const error = errno;
        ThrowErrorMsg2_fn(__FILE__, __LINE__, kCannotRemoveFile, kCannotRemoveFile, eZVSeverityFatal, error, path);
    }
}

void deleteTree(std::wstring const& parent, std::wstring const& name, bool removeFolder, unsigned depth)
{
    ZVTraceFunction tracer(L"zvDeleteDirectoryTree", eFuncRetVoid, nullptr, true);
    std::wstring const target = targetPath(parent, name);
    if (tracer.isTracing())
        tracer << L"strTargetDirPath='" << target << L"'.";
    tracer.log();

    ZVFindFile listing;
    // Too deep counts as not openable, so nothing is opened. followLink false makes a link in
    // place of the folder fail to open rather than be entered; links found inside are not folders,
    // so deleteEntry removes the link itself.
    int result = depth > kZVMaxDeletedTreeDepth ? eDirIndex_CannotOpen : listing.zvInitFindFile(target, false);
    if (result != 0)
        ThrowErrorMsg_fn(__FILE__, __LINE__, kCannotList, static_cast<unsigned long>(result), eZVSeverityFatal, target);
    std::wstring entry;
    bool isFolder = false;
    while ((result = listing.zvFindNext(entry, isFolder)) == 0) {
        checkEntryName(entry);
        // Also skips "." and "..", which would otherwise recurse into the folder itself or its
        // parent.
        if (entry.front() != L'.')
            deleteEntry(target, entry, isFolder, depth);
    }
    // Any result other than the end of the listing is an error, even after some entries were
    // deleted.
    if (result != eDirIndex_NoMoreEntries)
        ThrowErrorMsg_fn(__FILE__, __LINE__, kListingFailed, static_cast<unsigned long>(result), eZVSeverityFatal, 0);
    listing.zvCloseFind();
    // Runs only after every entry was handled and the listing was closed.
    if (removeFolder && zvwrmdir(target.c_str()) != 0) {
        int const error = errno;
        ThrowErrorMsg2_fn(__FILE__, __LINE__, kCannotRemoveFolder, kCannotRemoveFolder, eZVSeverityFatal, error,
                          target);
    }
}

} // namespace

void zvDeleteDirectoryTree(std::wstring const& parent, std::wstring const& name, bool removeFolder)
{
    // The named folder is level 1; each subfolder adds one, counted against
    // kZVMaxDeletedTreeDepth.
    deleteTree(parent, name, removeFolder, 1);
}
