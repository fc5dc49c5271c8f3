/*
 * Keeps each application's preferences in a property-list file under the user's configuration
 * folder, in one process-wide store guarded by a mutex. A domain is read on first use. set updates
 * the in-memory values at once and records the change. synchronize rereads the file, replays the
 * recorded changes over it and writes the result; only after that write does it adopt the result
 * and clear the changes. Replaying over a fresh read keeps keys other writers stored since the
 * last read. Only the current user with the current or any host is served.
 */
#include "CFPreferences.h"
#include "CFDictionary.h"
#include "CFPropertyList.h"
#include "Internal/CFFiles.h"
#include "Internal/CFObject.h"
#include "Internal/CFPropertyListIO.h"
#include "Internal/CFText.h"
#include "ZVAtomicFile.h"
#include "ZVFolders.h"
#include "ZVSmallFile.h"
#include "ZVUserFolders.h"
#include "zvCFRef.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// Sentinel names compared with CFEqual; the current-application one is replaced by the running
// executable's name.
const CFStringRef kCFPreferencesCurrentApplication = CFSTR("kCFPreferencesCurrentApplication");
const CFStringRef kCFPreferencesCurrentUser = CFSTR("kCFPreferencesCurrentUser");
const CFStringRef kCFPreferencesCurrentHost = CFSTR("kCFPreferencesCurrentHost");
const CFStringRef kCFPreferencesAnyHost = CFSTR("kCFPreferencesAnyHost");

namespace {

constexpr std::size_t kMaxApplicationIDLength = 200;

// The application id as a file name, or "" when it is unusable.
std::string applicationName(CFStringRef applicationID)
{
    std::string name;
    if (CFEqual(applicationID, kCFPreferencesCurrentApplication))
        name = zvCFExecutableName();
    else if (ZVCFString const* id = zvCFCast<ZVCFString>(applicationID))
        zvCFAppendUTF8(name, id->text, 0);
    // Rejects names that are empty, longer than 200 bytes, start with '.', or contain '/' or a
    // byte below 0x20, so the name stays one non-hidden file in the folder; "../x" fails on its
    // leading '.'.
    bool usable = !name.empty() && name.size() <= kMaxApplicationIDLength && name[0] != '.';
    for (char const character : name)
        usable = usable && character != '/' && static_cast<unsigned char>(character) >= 0x20;
    return usable ? name : std::string();
}

// The file of an application's preferences, or "" when the id is unusable.
std::string preferencesFile(CFStringRef applicationID)
{
    std::string const name = applicationName(applicationID);
    std::string const folder = zvUserBaseFolder(ZVUserBase::kConfig);
    // An id MyApp gives <config>/zarvelin/MyApp.plist; an unusable name or an unknown config
    // folder gives "".
    return !name.empty() && !folder.empty() ? folder + "/zarvelin/" + name + ".plist" : std::string();
}

// Where earlier versions kept the file.
std::string legacyPreferencesFile(CFStringRef applicationID)
{
    std::string const name = applicationName(applicationID);
    std::string const home = zvHomeFolder();
    return !name.empty() && !home.empty() ? home + "/Library/Preferences/" + name + ".plist" : std::string();
}

// Only ENOENT counts as missing: a file that exists but cannot be read does not, so legacy values
// are never adopted over it.
bool isMissing(std::string const& path)
{
    struct stat status = {};
    return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

// The preferences are the user's alone: folders 0700, files 0600.
bool makeFolderOf(std::string const& path)
{
    // Creates every folder above path, up to its last '/', with mode 0700.
    return zvMakeFolders(path.substr(0, path.find_last_of('/')), 0700);
}

bool replaceFile(std::string const& path, std::vector<UInt8> const& bytes)
{
    std::string_view const text(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    return zvWriteFileAtomically(path, text, 0600);
}

// Always returns a fresh mutable dictionary. A missing or unreadable file, or one whose top level
// is not a dictionary, gives an empty one with CF-type callbacks.
zvCFRef<CFMutableDictionaryRef> readValues(std::string const& path)
{
    std::vector<UInt8> bytes;
    std::string error;
    zvCFRef<CFPropertyListRef> content;
    if (zvCFReadFile(path, kZVSmallFileLimit, bytes) == ZVCFReadResult::kRead)
        content =
            zvCFRef(zvCFAssume, zvCFReadPropertyList(bytes.data(), bytes.size(), kCFPropertyListImmutable, error));
    // Only the top level changes; the values handed out stay immutable.
    return zvCFRef(
        zvCFAssume,
        zvCFCast<ZVCFDictionary>(content.get()) != nullptr
            ? CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(content.get()))
            : CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// A null value means removal, the same rule the recorded changes follow.
void apply(CFMutableDictionaryRef values, CFStringRef key, CFPropertyListRef value)
{
    if (value != nullptr)
        CFDictionarySetValue(values, key, value);
    else
        CFDictionaryRemoveValue(values, key);
}

// One preferences file: its values as last read, and the changes not yet
// written (a null value removes the key).
struct ZVPreferenceDomain
{
    zvCFRef<CFMutableDictionaryRef> values;
    std::vector<std::pair<zvCFRef<CFStringRef>, zvCFRef<CFPropertyListRef>>> changes;
};

class ZVPreferenceStore
{
public:
    // Returns the stored value retained for the caller.
    CFPropertyListRef copy(CFStringRef key, CFStringRef applicationID)
    {
        std::lock_guard lock(m_mutex);
        ZVPreferenceDomain* domain = find(applicationID);
        return domain != nullptr ? CFRetain(CFDictionaryGetValue(domain->values.get(), key)) : nullptr;
    }

    void set(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID)
    {
        // The copies are made before locking, so later changes by the caller cannot reach the
        // store, and the lock covers only the map work. A failed copy of a non-null value drops
        // the call.
        zvCFRef copied(zvCFAssume, CFPropertyListCreateDeepCopy(nullptr, value, kCFPropertyListImmutable));
        zvCFRef name(zvCFAssume, CFStringCreateCopy(nullptr, key));
        std::lock_guard lock(m_mutex);
        ZVPreferenceDomain* domain = find(applicationID);
        if (domain == nullptr || !name || (value != nullptr && !copied))
            return;
        apply(domain->values.get(), name.get(), copied.get());
        // Recorded even for a null value, so synchronize removes the key from the file as well.
        domain->changes.emplace_back(std::move(name), std::move(copied));
    }

    bool synchronize(CFStringRef applicationID)
    {
        std::lock_guard lock(m_mutex);
        std::string const path = preferencesFile(applicationID);
        ZVPreferenceDomain* domain = find(applicationID);
        if (domain == nullptr)
            return false;
        // On any failure below, the changes stay recorded and values stay as they were, so a later
        // synchronize tries again.
        zvCFRef current = readValues(path);
        for (auto const& [key, value] : domain->changes)
            apply(current.get(), key.get(), value.get());
        std::vector<UInt8> bytes;
        std::string error;
        // With no changes nothing is written, but values are still refreshed from the file.
        bool const written = domain->changes.empty() || (zvCFWritePropertyList(current.get(), bytes, error) &&
                                                         makeFolderOf(path) && replaceFile(path, bytes));
        if (!written)
            return false;
        domain->values = std::move(current);
        domain->changes.clear();
        return true;
    }

private:
    // The domain of the application's file, read on first use; null when
    // the application id is unusable.
    ZVPreferenceDomain* find(CFStringRef applicationID)
    {
        std::string const path = preferencesFile(applicationID);
        if (path.empty())
            return nullptr;
        // operator[] creates an empty domain on first use; a null values member marks it as not
        // yet read.
        ZVPreferenceDomain& domain = m_domains[path];
        if (!domain.values) {
            domain.values = readValues(path);
            // Legacy values are adopted only when the new file is absent, not when it merely holds
            // no keys.
            if (CFDictionaryGetCount(domain.values.get()) == 0 && isMissing(path))
                adoptLegacyValues(domain, legacyPreferencesFile(applicationID));
        }
        return &domain;
    }

    // A user's preferences from before they moved to the configuration
    // folder: read once, as changes, so that the first synchronization
    // writes them all to the new file; the old file is left as it is.
    static void adoptLegacyValues(ZVPreferenceDomain& domain, std::string const& legacy)
    {
        // The legacy dictionary replaces the empty read. Its keys and values are retained again
        // for the changes list, while the dictionary keeps its own references.
        domain.values = readValues(legacy);
        CFIndex const count = CFDictionaryGetCount(domain.values.get());
        std::vector<void const*> keys(static_cast<std::size_t>(count));
        std::vector<void const*> values(static_cast<std::size_t>(count));
        CFDictionaryGetKeysAndValues(domain.values.get(), keys.data(), values.data());
        for (CFIndex index = 0; index < count; ++index)
            domain.changes.emplace_back(zvCFRef(zvCFRetain, static_cast<CFStringRef>(keys[index])),
                                        zvCFRef<CFPropertyListRef>(zvCFRetain, values[index]));
    }

    std::mutex m_mutex;
    std::map<std::string, ZVPreferenceDomain> m_domains;
};

// The local static is initialized once even if several threads call this first together.
ZVPreferenceStore& store()
{
    // Never destroyed: preferences may be used until the very end.
    static ZVPreferenceStore* const instance = new ZVPreferenceStore;
    return *instance;
}

// Any other user or host makes SetValue do nothing and Synchronize return false.
bool serves(CFStringRef userName, CFStringRef hostName)
{
    return CFEqual(userName, kCFPreferencesCurrentUser) &&
           (CFEqual(hostName, kCFPreferencesCurrentHost) || CFEqual(hostName, kCFPreferencesAnyHost));
}

} // namespace

// Takes no user or host, and always reads the current user's domain.
CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID)
{
    return key != nullptr ? store().copy(key, applicationID) : nullptr;
}

void CFPreferencesSetValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID, CFStringRef userName,
                           CFStringRef hostName)
{
    if (serves(userName, hostName))
        store().set(key, value, applicationID);
}

Boolean CFPreferencesSynchronize(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName)
{
    return serves(userName, hostName) && store().synchronize(applicationID);
}
