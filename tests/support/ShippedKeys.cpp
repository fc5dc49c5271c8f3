/*
 * Copies the packaged keys files out of the source tree into a product tree with the package's
 * modes, and loads keys through the product's readers. useShippedKeys builds a temporary tree,
 * points ZV_ROOT at it and calls both key readers before the tree and the variable go away;
 * keepSharedEngineKeysNotice reads whatever tree ZV_ROOT names at the time of the call.
 */
#include "ShippedKeys.h"

#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVProtocolKeys.h"
#include "ZVSharedEngineKeysNotice.h"

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace zvtest {

namespace {

constexpr char kKeysFolder[] = "/Library/Application Support/Zarvelin";

void copyWithMode(std::string const& name, std::filesystem::path const& folder, mode_t mode)
{
    std::filesystem::path const target = folder / name;
    // overwrite_existing lets a second install over the same root replace the files.
    std::filesystem::copy_file(shippedKeysFile(name), target, std::filesystem::copy_options::overwrite_existing);
    if (::chmod(target.c_str(), mode) != 0)
        throw std::runtime_error("can't set the mode of " + target.string());
}

ZVKeysFile readKeysFile(std::string const& path, ZVKeysFileReaders readers)
{
    ZVKeysFile file;
    file.keys = zvLoadProtocolKeys(path, readers, &file.status);
    return file;
}

} // namespace

std::string shippedKeysFile(std::string const& name)
{
    return std::string(ZV_TEST_PACKAGING_DIR) + "/" + name;
}

void installShippedKeys(std::string const& root, std::string const& siteEngineKeys)
{
    std::filesystem::path const folder = root + kKeysFolder;
    std::filesystem::create_directories(folder);
    copyWithMode("ZVProtocolKeys.cfg", folder, 0644);
    copyWithMode("ZVSharedEngineKeys.cfg", folder, 0600);
    // Writing over the copy keeps the 0600 mode just set, since opening an existing file for
    // writing leaves its mode alone.
    if (!siteEngineKeys.empty())
        writeFile(folder / "ZVSharedEngineKeys.cfg", siteEngineKeys);
}

void useShippedKeys(std::string const& siteEngineKeys)
{
    TempDir const root;
    installShippedKeys(root.path(), siteEngineKeys);
    ScopedEnv const productRoot("ZV_ROOT", root.path().c_str());
    // Both reads must happen here, while the temporary root and ZV_ROOT still exist.
    zvParameterKey();
    zvSharedEngineKeys();
}

std::string keepSharedEngineKeysNotice()
{
    // Each file is read with the reader rule that fits its installed mode: owner only for the 0600
    // file, anyone for the 0644 one.
    return zvKeepSharedEngineKeysNotice(readKeysFile(zvSharedEngineKeysPath(), ZVKeysFileReaders::kOwnerOnly),
                                        readKeysFile(zvProtocolKeysPath(), ZVKeysFileReaders::kAnyone));
}

} // namespace zvtest
