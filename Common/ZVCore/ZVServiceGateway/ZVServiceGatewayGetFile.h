#pragma once
// A GET whose answer replaces a local file, over any request client. The
// file changes only after a whole 2xx answer; an error answer (a 304
// included) leaves it and returns the request's code, a failed write
// leaves it and returns 1.
#include "ZVKumiroClientBaseImpl.h"
#include "ZVKumiroClientIf.h"

class ZVServiceGatewayGetFile final : public ZVKumiroClientBaseImpl<ZVKumiroSyncGetFileIf>
{
public:
    explicit ZVServiceGatewayGetFile(std::unique_ptr<ZVKumiroSyncHttpClientIf> client);

    // 5 for a null local path.
    unsigned long GetFile(wchar_t const* localPath, char const* path, bool disconnect, unsigned long timeoutSeconds,
                          bool noResponseCompression) override;
    unsigned long GetFile(char const* localPath, char const* path, bool disconnect, unsigned long timeoutSeconds,
                          bool noResponseCompression) override;
};
