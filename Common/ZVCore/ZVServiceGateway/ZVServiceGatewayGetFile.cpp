#include "ZVServiceGatewayGetFile.h"

#include "ZVResultCodes.h"
#include "ZVStringConv.h"
#include "ZVSyncDataSources.h"

ZVServiceGatewayGetFile::ZVServiceGatewayGetFile(std::unique_ptr<ZVKumiroSyncHttpClientIf> client)
    : ZVKumiroClientBaseImpl(std::move(client))
{
}

unsigned long ZVServiceGatewayGetFile::GetFile(wchar_t const* localPath, char const* path, bool disconnect,
                                               unsigned long timeoutSeconds, bool noResponseCompression)
{
    if (localPath == nullptr)
        return eRC_InvalidArgument;
    std::string const narrow = W2Astring(localPath);
    return GetFile(narrow.c_str(), path, disconnect, timeoutSeconds, noResponseCompression);
}

// The writer holds the answer until it is known to be whole and good, so a
// failed or refused download never leaves a half-written or error-page file.
unsigned long ZVServiceGatewayGetFile::GetFile(char const* localPath, char const* path, bool disconnect,
                                               unsigned long timeoutSeconds, bool noResponseCompression)
{
    if (localPath == nullptr)
        return eRC_InvalidArgument;
    ZVSyncFileWriter writer(localPath);
    client().SetResponseBodyProcessor(&writer);
    unsigned long const result = ExecuteRequest("GET", path, disconnect, timeoutSeconds, noResponseCompression);
    if (result != eRC_Success)
        return result;
    return writer.Commit() ? eRC_Success : eRC_Fail;
}
