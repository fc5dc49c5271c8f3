/*
 * Thin wrappers over POSIX user and file calls, IOKit, CoreFoundation strings and the Security
 * framework's transforms. Each wrapper turns a failure into std::runtime_error whose message names
 * the failed call. CoreFoundation results are held in zvCFRef, so they are released on every path.
 * A result handed to the caller is released from its holder first. Encryption and decryption share
 * one transform routine; they differ only in the transform they create and in their message texts.
 */
#include "ZVMacHelpers.h"

#include "IOKitLib.h"
#include "SecTransform.h"
#include "ZVGroups.h"
#include "zvCFRef.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace VNTZVCoreMac {

namespace {

// Buffer size in bytes for each CFStringGetBytes step in GetUTF8String.
constexpr CFIndex kUTF8Step = 100;

void throwWithError(char const* message, CFErrorRef error)
{
    throw std::runtime_error(std::string(message) + GetErrorDescription(error));
}

struct TransformTexts
{
    char const* create;
    char const* input;
    char const* execute;
};

// Runs the transform over the buffer, which its output replaces.
void transform(std::string& buffer, SecKeyRef key, SecTransformRef (*make)(SecKeyRef, CFErrorRef*),
               TransformTexts const& texts)
{
    // An empty buffer returns before the key check, so a null key with nothing to transform is no
    // failure.
    if (buffer.empty())
        return;
    if (key == nullptr)
        throw std::runtime_error("cryptoKey is null");
    zvCFRef<CFErrorRef> error;
    // zvCFAssume takes over the created reference. The one error holder collects the error of
    // whichever step fails.
    zvCFRef<SecTransformRef> const transformer(zvCFAssume, make(key, error.out()));
    if (transformer.get() == nullptr)
        throwWithError(texts.create, error.get());
    zvCFRef<CFDataRef> const input(zvCFAssume, CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(buffer.data()),
                                                            static_cast<CFIndex>(buffer.size())));
    if (!SecTransformSetAttribute(transformer.get(), kSecTransformInputAttributeName, input.get(), error.out()))
        throwWithError(texts.input, error.get());
    zvCFRef<CFTypeRef> const output(zvCFAssume, SecTransformExecute(transformer.get(), error.out()));
    if (output.get() == nullptr)
        throwWithError(texts.execute, error.get());
    auto const data = static_cast<CFDataRef>(output.get());
    // The output's own length sets the new size, so the result need not match the input's length.
    buffer.assign(reinterpret_cast<char const*>(CFDataGetBytePtr(data)),
                  static_cast<std::size_t>(CFDataGetLength(data)));
}

} // namespace

void throw_if_true(bool condition, char const* message)
{
    if (condition) {
        // errno is read before the message is built, since building it may run calls that set
        // errno.
        int const error = errno;
        throw std::runtime_error(std::string(message) + " errno=" + std::to_string(error));
    }
}

void throw_if_true(bool condition, std::string const& message)
{
    throw_if_true(condition, message.c_str());
}

void change_file_owner(std::string const& path, std::string const& user, std::string const& group)
{
    // getpwnam and getgrnam return null without setting errno when the entry does not exist.
    // Clearing errno first lets the message show 0 for "not found" and a real code for a failed
    // lookup.
    errno = 0;
    passwd const* owner = ::getpwnam(user.c_str());
    throw_if_true(owner == nullptr, "user '" + user + "' not found - getpwnam() failed.");
    uid_t const uid = owner->pw_uid;
    errno = 0;
    struct group const* entry = ::getgrnam(zvLocalGroupName(group).c_str());
    throw_if_true(entry == nullptr, "group '" + group + "' not found - getgrnam() failed.");
    throw_if_true(::chown(path.c_str(), uid, entry->gr_gid) != 0,
                  "chown() failed. user='" + user + "' group='" + group + "'");
}

void change_file_access(std::string const& path, unsigned short mode)
{
    throw_if_true(::chmod(path.c_str(), mode) != 0, "chmod() failed. chmod='" + path + "'");
}

CFStringRef CopyMachineSerialNumber()
{
    io_service_t const platformExpert =
        IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("IOPlatformExpertDevice"));
    if (platformExpert == IO_OBJECT_NULL)
        throw std::runtime_error("can't load machine serial number - platformExpert is null");
    CFTypeRef const serial =
        IORegistryEntryCreateCFProperty(platformExpert, CFSTR("IOPlatformSerialNumber"), kCFAllocatorDefault, 0);
    // The service object is released as soon as the property is read; after this point only the
    // property is held.
    IOObjectRelease(platformExpert);
    if (serial == nullptr)
        throw std::runtime_error("can't load machine serial number - serialNumberAsCFString is null");
    zvCFRef text(zvCFAssume, static_cast<CFStringRef>(serial));
    if (CFStringGetLength(text.get()) == 0)
        throw std::runtime_error("machine serial number is empty");
    // release hands the caller the one reference it must release; an empty serial throws instead,
    // and the holder releases it.
    return text.release();
}

SecKeyRef CreateCryptoKeyAES(CFDataRef keyBytes)
{
    if (keyBytes == nullptr)
        throw std::runtime_error("dataCryptoKey is null");
    // The only parameter is the key type; the key material is the data exactly as passed.
    void const* keys[] = {kSecAttrKeyType};
    void const* values[] = {kSecAttrKeyTypeAES};
    zvCFRef<CFDictionaryRef> const parameters(
        zvCFAssume,
        CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    zvCFRef<CFErrorRef> error;
    SecKeyRef const key = SecKeyCreateFromData(parameters.get(), keyBytes, error.out());
    if (key == nullptr)
        throwWithError("SecKeyCreateFromData() failed. error: ", error.get());
    return key;
}

void encrypt_buffer(std::string& buffer, SecKeyRef key)
{
    transform(buffer, key, SecEncryptTransformCreate,
              {"SecEncryptTransformCreate() failed - can't encrypt. error: ",
               "SecTransformSetAttribute() failed - can't encrypt. error: ",
               "SecTransformExecute() failed - can't encrypt. error: "});
}

void decrypt_buffer(std::string& buffer, SecKeyRef key)
{
    transform(buffer, key, SecDecryptTransformCreate,
              {"SecDecryptTransformCreate() failed - can't decrypt. error: ",
               "SecTransformSetAttribute() failed - can't decrypt. error: ",
               "SecTransformExecute() failed - can't decrypt. error: "});
}

std::string GetErrorDescription(CFErrorRef error)
{
    // A null error gives an empty text, which throwWithError can append without a check.
    if (error == nullptr)
        return {};
    zvCFRef<CFStringRef> const description(zvCFAssume, CFErrorCopyDescription(error));
    std::string text;
    GetUTF8String(description.get(), text);
    return text;
}

bool GetUTF8String(CFStringRef string, std::string& out)
{
    if (string == nullptr)
        return false;
    // out is cleared only after the null check, so a null string leaves out untouched while an
    // empty string empties it.
    out.clear();
    CFIndex const length = CFStringGetLength(string);
    if (length == 0)
        return true;
    // The direct pointer is only available when the string's storage can be read as UTF-8 C text;
    // otherwise the loop converts the string in steps.
    if (char const* direct = CFStringGetCStringPtr(string, kCFStringEncodingUTF8)) {
        out = direct;
        return true;
    }
    // Each step converts as many characters as fit in the 100-byte buffer: converted counts
    // characters and used counts bytes. For 250 ASCII characters the steps convert 100, 100 and
    // 50, appending 250 bytes.
    for (CFIndex done = 0; done < length;) {
        UInt8 step[kUTF8Step];
        CFIndex used = 0;
        CFIndex const converted = CFStringGetBytes(string, CFRangeMake(done, length - done), kCFStringEncodingUTF8, 0,
                                                   false, step, kUTF8Step, &used);
        // A step that converts nothing would not advance done, so it ends the loop as a failure
        // with out emptied.
        if (converted == 0) {
            out.clear();
            return false;
        }
        out.append(reinterpret_cast<char const*>(step), static_cast<std::size_t>(used));
        done += converted;
    }
    return true;
}

} // namespace VNTZVCoreMac
