#pragma once
// The routing daemon's two configuration files in the product folder's
// "VOK" folder (under the path root): the accounting-server address
// ("ZVVOKYAL.cfg") and the workstation's system name ("ZVVOKSYS.cfg"), each
// file holding the text alone, written whole.
#include <string>

class ZVVOKConfigFiles
{
public:
    // Each false on every failure (traced).
    static bool zvLoadYALServer(std::string& server);
    static bool zvSaveYALServer(char const* server);
    static bool zvSaveTEBSystemName(char const* name);
};
