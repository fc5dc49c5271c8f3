#pragma once
// What a job's earlier run left at its routing server. cupsd kills its
// backends when it stops and runs their jobs again once it is back; the
// run it killed leaves a job at the server that is neither ended nor
// cancelled, with the user's account. Each run notes its server job in a
// file named by the CUPS job's UUID (the "job-uuid" option, the same in
// every run of the job) in cupsd's cache folder (CUPS_CACHEDIR, which
// cupsd keeps across its restarts and only root and lp may write); a run
// that finds an earlier note cancels that job at the server, so that the
// job is charged once. A job that ends forgets its note.
#include <optional>
#include <string>
#include <utility>

class ZVTransAttempt
{
public:
    // The note of the job whose CUPS options text is `options`, in the
    // folder `cacheFolder`; a job without a UUID, or no folder, keeps none
    // (every call then does nothing).
    ZVTransAttempt(char const* options, char const* cacheFolder);

    // The server job that an earlier run noted for `server`, if any.
    std::optional<unsigned> earlier(std::string const& server) const;
    // Notes this run's server job (replacing an earlier note); false when
    // it could not be written.
    bool note(std::string const& server, unsigned jobId) const;
    void forget() const;

    std::string const& path() const { return m_path; }

private:
    std::string m_path;
};

// The UUID of the "job-uuid=urn:uuid:..." option of a CUPS options text
// (lower-case hexadecimal digits and hyphens, 8-4-4-4-12), or empty.
std::string zvTransJobUUID(char const* options);

// A note's text, "server LF job id LF" (the id in decimal without leading
// zeros, 1 to 2^32 - 1),
// as the server's name and the id; nothing for any other text.
std::optional<std::pair<std::string, unsigned>> zvTransParseAttemptNote(std::string const& text);
