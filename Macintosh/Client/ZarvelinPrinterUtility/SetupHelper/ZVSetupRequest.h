#pragma once
// The requests the setup helper takes, read from its arguments and its
// standard input and checked before anything is done. A request that does
// not check out is refused whole, with one line saying what was wrong.
//
//   add-queue QUEUE URI DESCRIPTION     a printer description on stdin
//   delete-queue QUEUE
//   save-preferences ACCOUNTING_SERVER  "key = value" lines on stdin
//   accept-certificate SERVER FINGERPRINT
//   make-product-folder
//   check-shared-engine-keys             (the package's postinst)
//   confirm-destination DESTINATION      (an administrator, for held jobs)
//
// QUEUE: 1 to 127 of A-Z a-z 0-9 "_", not starting with a digit (the names
// the utility makes). URI: a zvtrans:// or zvpmon:// address of printable
// ASCII without spaces, at most 1024 bytes. DESCRIPTION: a line of UTF-8
// without control characters, at most 255 bytes. The printer description:
// a PPD file ("*PPD-Adobe:" first), at most 8 MiB. SERVER: a host name or
// address (letters, digits, ".", "-", ":", "[", "]"), at most 253 bytes;
// the accounting server may be empty (none). FINGERPRINT: 64 hexadecimal
// digits, colons between pairs allowed. Preferences: only the keys the
// Preferences window edits, each value of its kind (ZVAdministeredPrefs.h),
// at most 64 KiB. DESTINATION: a queue or class as cupsd names it, 1 to 127
// bytes of printable ASCII but the space, "/", "#", "\\" and quotes.
#include "ZVKeyValueText.h"

#include <string>
#include <variant>
#include <vector>

struct ZVAddQueueRequest
{
    std::string queue;
    std::string uri;
    std::string description;
    std::string ppd;
};

struct ZVDeleteQueueRequest
{
    std::string queue;
};

struct ZVSavePreferencesRequest
{
    std::string accountingServer;
    ZVKeyValueMap values;
};

struct ZVAcceptCertificateRequest
{
    std::string server;
    std::string fingerprint; // 64 upper-case hexadecimal digits
};

struct ZVMakeProductFolderRequest
{
};

struct ZVCheckSharedEngineKeysRequest
{
};

struct ZVConfirmDestinationRequest
{
    std::string destination;
};

using ZVSetupRequest =
    std::variant<ZVAddQueueRequest, ZVDeleteQueueRequest, ZVSavePreferencesRequest, ZVAcceptCertificateRequest,
                 ZVMakeProductFolderRequest, ZVCheckSharedEngineKeysRequest, ZVConfirmDestinationRequest>;

// The most the helper reads of its standard input (one more byte tells
// that a request was larger).
inline constexpr std::size_t kZVSetupInputLimit = 8 * 1024 * 1024;

// args: the helper's arguments after its name. false with refusal set
// when the request is unknown or a value does not check out.
bool zvParseSetupRequest(std::vector<std::string> const& args, std::string const& input, ZVSetupRequest& request,
                         std::string& refusal);
