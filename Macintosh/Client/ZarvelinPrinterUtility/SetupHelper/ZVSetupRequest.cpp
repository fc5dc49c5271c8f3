/*
 * Checks one request for the setup helper and turns it into the matching typed request.
 * zvParseSetupRequest finds the verb in kVerbs, checks the word count and the size of standard
 * input, then hands off to that verb's parser. Each parser checks its values in turn and, at the
 * first that fails, writes one line to refusal through refuse and returns false. The request is
 * assigned only after every check has passed, so a refused request leaves the caller's variant as
 * it was.
 */
#include "ZVSetupRequest.h"

#include "ZVAdministeredPrefs.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr std::size_t kQueueLimit = 127;
constexpr std::size_t kURILimit = 1024;
constexpr std::size_t kDescriptionLimit = 255;
constexpr std::size_t kServerLimit = 253;
constexpr std::size_t kPreferencesLimit = 64 * 1024;
constexpr std::size_t kFingerprintDigits = 64;
constexpr std::string_view kPPDMagic = "*PPD-Adobe:";
constexpr std::array<std::string_view, 2> kQueueSchemes = {"zvtrans://", "zvpmon://"};

bool isLetter(char c)
{
    // Plain ASCII ranges, so the locale has no effect, and bytes of UTF-8 never count as letters.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool isQueueName(std::string const& name)
{
    // The first character may not be a digit, so "Lab_2" passes and "2Lab" is refused.
    return !name.empty() && name.size() <= kQueueLimit && !isDigit(name[0]) &&
           std::ranges::all_of(name, [](char c) { return isLetter(c) || isDigit(c) || c == '_'; });
}

bool isQueueURI(std::string const& uri)
{
    bool const ours = std::ranges::any_of(
        kQueueSchemes, [&](std::string_view scheme) { return uri.starts_with(scheme) && uri.size() > scheme.size(); });
    // Whether char is signed or unsigned, a byte of 0x80 or above fails one of the two bounds, so
    // spaces, control characters, DEL and non-ASCII bytes are all refused.
    return ours && uri.size() <= kURILimit && std::ranges::all_of(uri, [](char c) { return c > ' ' && c < 0x7F; });
}

bool isServerName(std::string const& name)
{
    // An empty name passes here, which lets save-preferences mean "no accounting server";
    // accept-certificate refuses empty on its own.
    return name.size() <= kServerLimit && std::ranges::all_of(name, [](char c) {
               return isLetter(c) || isDigit(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
           });
}

// The digits in upper case; empty when text is not 64 of them, with or
// without a colon between each pair.
std::string fingerprintDigits(std::string const& text)
{
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Colon form: 95 = 64 digits plus 31 colons, found at i = 2, 5, …, 92. Any other length is
        // read as bare digits, and a count other than 64 empties the result.
        bool const colonPlace = text.size() == kFingerprintDigits * 3 / 2 - 1 && i % 3 == 2;
        if (colonPlace ? text[i] != ':' : !isHexDigit(text[i]))
            return {};
        if (!colonPlace)
            digits.push_back(static_cast<char>(text[i] >= 'a' ? text[i] - 'a' + 'A' : text[i]));
    }
    return digits.size() == kFingerprintDigits ? digits : std::string();
}

// Returns false so that a parser can stop with a single statement: return refuse(...).
bool refuse(std::string& refusal, std::string text)
{
    refusal = std::move(text);
    return false;
}

bool parseAddQueue(std::vector<std::string> const& args, std::string const& input, ZVSetupRequest& request,
                   std::string& refusal)
{
    // The indexes are safe because zvParseSetupRequest has already checked that add-queue has
    // exactly three arguments.
    ZVAddQueueRequest add{args[1], args[2], args[3], input};
    if (!isQueueName(add.queue))
        return refuse(refusal, "the queue name is not 1 to 127 letters, digits and underscores");
    if (!isQueueURI(add.uri))
        return refuse(refusal, "the device URI is not a zvtrans:// or zvpmon:// address of printable characters");
    if (!zvIsPlainTextLine(add.description, kDescriptionLimit))
        return refuse(refusal, "the description is not one line of UTF-8 text of at most 255 bytes");
    // Only the leading magic is checked; the size limit was applied before dispatch.
    if (!add.ppd.starts_with(kPPDMagic))
        return refuse(refusal, "standard input holds no printer description (PPD) file");
    request = std::move(add);
    return true;
}

bool parseDeleteQueue(std::vector<std::string> const& args, std::string const&, ZVSetupRequest& request,
                      std::string& refusal)
{
    if (!isQueueName(args[1]))
        return refuse(refusal, "the queue name is not 1 to 127 letters, digits and underscores");
    request = ZVDeleteQueueRequest{args[1]};
    return true;
}

bool parseSavePreferences(std::vector<std::string> const& args, std::string const& input, ZVSetupRequest& request,
                          std::string& refusal)
{
    // The values are filled in only after the size check below has passed.
    ZVSavePreferencesRequest save{args[1], {}};
    if (!isServerName(save.accountingServer))
        return refuse(refusal, "the accounting server is not a host name or address");
    if (input.size() > kPreferencesLimit)
        return refuse(refusal, "the preferences on standard input are larger than 64 KiB");
    zvParseKeyValueText(input, save.values);
    // One unacceptable key refuses the whole request, and that key is named in the line.
    for (auto const& [key, value] : save.values) {
        if (!zvIsAdministeredPref(key, value))
            return refuse(refusal, "the preference '" + key +
                                       "' is not one the set-up utility edits, or its value "
                                       "is not of its kind");
    }
    request = std::move(save);
    return true;
}

bool parseAcceptCertificate(std::vector<std::string> const& args, std::string const&, ZVSetupRequest& request,
                            std::string& refusal)
{
    ZVAcceptCertificateRequest accept{args[1], fingerprintDigits(args[2])};
    // Unlike save-preferences, an empty server is refused here.
    if (accept.server.empty() || !isServerName(accept.server))
        return refuse(refusal, "the server is not a host name or address");
    if (accept.fingerprint.empty())
        return refuse(refusal, "the fingerprint is not 64 hexadecimal digits");
    request = std::move(accept);
    return true;
}

bool parseMakeProductFolder(std::vector<std::string> const&, std::string const&, ZVSetupRequest& request, std::string&)
{
    request = ZVMakeProductFolderRequest{};
    return true;
}

bool parseCheckSharedEngineKeys(std::vector<std::string> const&, std::string const&, ZVSetupRequest& request,
                                std::string&)
{
    request = ZVCheckSharedEngineKeysRequest{};
    return true;
}

// A name lpadmin lets cupsd make: 1 to 127 printable characters but for
// / # \ ' " and ?, here of ASCII alone. Shell characters (; $ ` | & and
// the like) are cupsd's to allow: this helper takes its words without a
// shell, and every command that shows a name quotes it.
bool isDestinationName(std::string_view name)
{
    return !name.empty() && name.size() <= 127 && std::ranges::all_of(name, [](char c) {
        return c > ' ' && c < 0x7F && std::string_view("/#\\'\"?").find(c) == std::string_view::npos;
    });
}

bool parseConfirmDestination(std::vector<std::string> const& args, std::string const&, ZVSetupRequest& request,
                             std::string& refusal)
{
    if (!isDestinationName(args[1]))
        return refuse(refusal, "the destination is not a queue or class name");
    request = ZVConfirmDestinationRequest{args[1]};
    return true;
}

// arguments counts the words after the verb itself.
struct Verb
{
    std::string_view name;
    std::size_t arguments;
    bool (*parse)(std::vector<std::string> const&, std::string const&, ZVSetupRequest&, std::string&);
};

constexpr std::array<Verb, 7> kVerbs = {{
    {"add-queue", 3, parseAddQueue},
    {"delete-queue", 1, parseDeleteQueue},
    {"save-preferences", 1, parseSavePreferences},
    {"accept-certificate", 2, parseAcceptCertificate},
    {"make-product-folder", 0, parseMakeProductFolder},
    {"check-shared-engine-keys", 0, parseCheckSharedEngineKeys},
    {"confirm-destination", 1, parseConfirmDestination},
}};

// "takes no arguments", "takes 1 argument", "takes 3 arguments".
std::string takesArguments(Verb const& verb)
{
    // For example, add-queue with 3 gives "add-queue takes 3 arguments".
    std::string const count = verb.arguments == 0 ? "no" : std::to_string(verb.arguments);
    return std::string(verb.name) + " takes " + count + (verb.arguments == 1 ? " argument" : " arguments");
}

} // namespace

bool zvParseSetupRequest(std::vector<std::string> const& args, std::string const& input, ZVSetupRequest& request,
                         std::string& refusal)
{
    // Matches args[0] against each Verb's name; empty args counts as an unknown request.
    auto const verb = args.empty() ? kVerbs.end() : std::ranges::find(kVerbs, args[0], &Verb::name);
    if (verb == kVerbs.end())
        return refuse(refusal, "unknown request");
    // The verb is one of the words, so add-queue needs exactly 4.
    if (args.size() != verb->arguments + 1)
        return refuse(refusal, takesArguments(*verb));
    // Applied to every verb, even those whose parser ignores input.
    if (input.size() > kZVSetupInputLimit)
        return refuse(refusal, "standard input is larger than 8 MiB");
    return verb->parse(args, input, request, refusal);
}
