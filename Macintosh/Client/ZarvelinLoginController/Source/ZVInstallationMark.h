#pragma once
// Which installation of the product a login controller started from: the
// paths that a purge removes and a new install lays out again (the product
// folder, the keys file), as they stood at the start. Much of what the
// controller builds once (its security environment, the shared preferences,
// the servers' defaults it has fetched) describes that installation, so a
// controller that outlived it would answer from state that no longer
// stands; it ends instead, and the next job starts one that reads the new
// installation. Any thread; never blocks beyond a stat(2) per path.
#include <string>
#include <sys/types.h>
#include <vector>

class ZVInstallationMark
{
public:
    // Notes each path as it stands now (present or not).
    explicit ZVInstallationMark(std::vector<std::string> const& paths);

    // True when a path noted present is gone or another file stands there
    // now, or one noted absent has come.
    bool Replaced() const;

private:
    // A path made again may get the inode it had: its time of birth, where
    // the file system keeps one, tells them apart.
    struct Noted
    {
        std::string path;
        bool present = false;
        dev_t device = 0;
        ino_t inode = 0;
        long long bornSeconds = 0;
        unsigned bornNanoseconds = 0;

        bool operator==(Noted const&) const = default;
    };
    static Noted noteOf(std::string const& path);

    std::vector<Noted> m_noted;
};

// The paths that mark the installation under the path root: the product
// folder and the protocol keys file.
std::vector<std::string> zvInstallationPaths();
