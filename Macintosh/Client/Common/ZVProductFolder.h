#pragma once
// The product folder "/Library/Application Support/Zarvelin" (under the
// path root), where the shared preferences and the routing daemon's files
// lie: made by the setup helper at a save, or asked of an administrator
// through the rights of a tool run with privileges, which are asked once
// for the run and kept until zvTerminate. Every method holds the folder
// maker's lock, so any thread may call them.
#include "CFBase.h"

#include <string>
#include <vector>

class ZVProductFolder
{
public:
    // The product folder, under the path root.
    static std::string zvProductFolder();
    // Makes sure the product folder exists, asking for administrator rights
    // when it must be made. 0, the failing status, -60006 when the
    // authorization was cancelled, -120 when the folder did not appear in
    // 5 s, -2 / -1 for other exceptions (errorText says why).
    static OSStatus zvAssertZarvelinDir(std::string& errorText);
    // What zvAssertZarvelinDir has a privileged tool do: makes the product
    // folder (mode 0775, its missing parents 0755) unless it is there.
    // false with errno set when it cannot.
    static bool zvMakeProductFolder();
    // The tool zvAssertZarvelinDir runs with administrator rights, and its
    // arguments: "/bin/mkdir" with the folder's mode and path unless a
    // program names its own (the set-up utility: its setup helper, whose
    // polkit action asks once and keeps the answer).
    static void zvSetProductFolderTool(std::string const& toolPath, std::vector<std::string> const& arguments);
    // Frees the administrator rights zvAssertZarvelinDir kept.
    static void zvTerminate();
};
