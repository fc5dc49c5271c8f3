#pragma once
// A stored text that survives a crash while it is saved: kept in the file
// path + "-p". Save replaces "-p" atomically (FileStorage) and drops a
// "-s" left over; Load still reads and finishes a "-s" left by a save that
// was cut between writing and renaming it (the stores of earlier versions
// were written that way), so existing stores stay readable.
#include "IStorage.h"
#include "NamedFileStorage.h"

#include <string>

namespace VNT::ClientCommunications {

class SafeFileStorage : public IStorage
{
public:
    SafeFileStorage(std::string const& path, bool mustExist);

    // "-p"; else "-s", which then becomes "-p"; else with mustExist the
    // open failure of "-s", without it an empty text.
    std::string Load() override;
    void Save(std::string const& content) override;

private:
    bool m_mustExist;
    NamedFileStorage m_files;
};

} // namespace VNT::ClientCommunications
