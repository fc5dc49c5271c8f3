/*
 * Holds the installed function in one static that is built on first use and guarded by a mutex.
 */
#include "ZVServerCertificateJudges.h"

#include <mutex>
#include <utility>

namespace {

struct Installed
{
    std::mutex mutex;
    ZVServerCertificateJudges judges;
};

Installed& installed()
{
    static Installed instance;
    return instance;
}

} // namespace

void zvSetServerCertificateJudges(ZVServerCertificateJudges judges)
{
    std::lock_guard const lock(installed().mutex);
    installed().judges = std::move(judges);
}

ZVServerCertificateJudge zvServerCertificateJudge(std::string const& server, unsigned short port)
{
    // Copied under the lock and called outside it, so a slow function does not block
    // zvSetServerCertificateJudges.
    ZVServerCertificateJudges judges;
    {
        std::lock_guard const lock(installed().mutex);
        judges = installed().judges;
    }
    return judges ? judges(server, port) : ZVServerCertificateJudge();
}
