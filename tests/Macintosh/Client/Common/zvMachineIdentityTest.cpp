/*
 * Tests the machine identity queries against files the test controls through environment
 * variables. The serial number comes from the machine-id file. The computer name comes from the
 * PRETTY_HOSTNAME entry in machine-info, or else from the host name. The Bonjour name and the
 * process user name are checked too. The fixture's ScopedEnv members point the readers at fresh
 * paths for each test, and hostile or oversized files must read as absent.
 */
#include "zvMachineIdentity.h"
#include "HostileFile.h"
#include "IOKitLib.h"
#include "MacUtilTestSupport.h"
#include "SystemConfiguration.h"
#include "zvCFRef.h"
#include "zvCFStringUtils.h"

#include <filesystem>

#include <climits>
#include <pwd.h>
#include <unistd.h>

namespace {

using zvtest::ScopedEnv;

class zvMachineIdentityTest : public zvtest::MacTraceTest
{
protected:
    // Starting from "stale" shows that the wide form always overwrites its output, with an empty
    // string when there is no serial.
    std::wstring serial()
    {
        std::wstring text = L"stale";
        zvCopyMachineSerialNumber(text);
        return text;
    }

    // Members are initialized in declaration order, so these paths are built before the ScopedEnv
    // members below take their c_str(); reordering would hand the environment unbuilt strings.
    std::string dmi = dir.file("product_serial");
    std::string machineId = dir.file("machine-id");
    ScopedEnv dmiEnv{"ZV_DMI_SERIAL_FILE", dmi.c_str()};
    ScopedEnv idEnv{"ZV_MACHINE_ID_FILE", machineId.c_str()};
};

// The firmware's serial file is root's alone: the serial number comes from
// the machine id, which every user reads alike.
TEST_F(zvMachineIdentityTest, SerialIsTheMachineIdsFirstLineNeverTheFirmwares)
{
    zvtest::writeFile(machineId, "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    EXPECT_EQ(serial(), L"3d1219c7c4c5404aaa1f6d2a48adfda4");
    zvtest::writeFile(dmi, "  C02XK1ABJGH5 \nsecond line\n");
    EXPECT_EQ(serial(), L"3d1219c7c4c5404aaa1f6d2a48adfda4"); // a firmware serial is not read
    // A line of only whitespace trims to an empty serial.
    zvtest::writeFile(machineId, " \t\n");
    EXPECT_EQ(serial(), L""); // a blank one
    // Surrounding spaces are trimmed and only the first line is taken.
    zvtest::writeFile(machineId, "  C02XK1ABJGH5 \nsecond line\n");
    EXPECT_EQ(serial(), L"C02XK1ABJGH5");

    // The CF form replaces its argument with a string the caller must release, so owner takes it.
    CFStringRef copy = CFSTR("stale");
    zvCopyMachineSerialNumber(copy);
    zvCFRef owner(zvCFAssume, copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(CFStringCompare(copy, CFSTR("C02XK1ABJGH5"), 0), kCFCompareEqualTo);
}

TEST_F(zvMachineIdentityTest, NoSerialLeavesNullAndEmptyAndTracesIt)
{
    // With no machine-id file written, the CF form sets null and the wide form empty, and each
    // traces its own failure.
    CFStringRef copy = CFSTR("stale");
    zvCopyMachineSerialNumber(copy);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(serial(), L"");
    EXPECT_TRUE(traced("[zvCopyMachineSerialNumber] serialNumberAsCFString == NULL."));
    EXPECT_TRUE(traced("[zvCopyMachineSerialNumber(wstring)] zvCopyMachineSerialNumber() failed."));
}

TEST(IOKitStandIn, OnlyThePlatformExpertAndItsSerialAreKnown)
{
    EXPECT_EQ(IOServiceGetMatchingService(kIOMasterPortDefault, IOServiceMatching("IOUSBDevice")), IO_OBJECT_NULL);
    EXPECT_EQ(IOServiceMatching(nullptr), nullptr);
    io_service_t const expert =
        IOServiceGetMatchingService(kIOMasterPortDefault, IOServiceMatching("IOPlatformExpertDevice"));
    ASSERT_NE(expert, IO_OBJECT_NULL);
    EXPECT_EQ(IORegistryEntryCreateCFProperty(expert, CFSTR("IOPlatformUUID"), nullptr, 0), nullptr);
    EXPECT_EQ(IOObjectRelease(expert), KERN_SUCCESS);
    EXPECT_EQ(IOObjectRelease(IO_OBJECT_NULL), kIOReturnBadArgument);
}

std::string hostName()
{
    // The array is zeroed and one byte is held back, so the name stays terminated even if
    // gethostname truncates it.
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

TEST_F(zvMachineIdentityTest, ComputerNamePrefersThePrettyHostname)
{
    std::string const info = dir.file("machine-info");
    ScopedEnv infoEnv("ZV_MACHINE_INFO_FILE", info.c_str());
    // The value is quoted and holds escaped quotes and UTF-8. The reader must unescape it, and the
    // trace names the UTF-8 encoding it used.
    zvtest::writeFile(info, "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Lisa's \\\"Mac\\\" \xc3\xa9\"\nDEPLOYMENT=x\n");
    std::wstring name = L"stale";
    zvGetComputerName(name);
    EXPECT_EQ(name, L"Lisa's \"Mac\" \u00e9");
    EXPECT_TRUE(traced("[zvGetComputerName] cfsCompName = 'Lisa's \"Mac\" \xc3\xa9' nameEncoding = " +
                       std::to_string(kCFStringEncodingUTF8)));

    // An empty PRETTY_HOSTNAME falls back to the host name.
    zvtest::writeFile(info, "PRETTY_HOSTNAME=\n");
    zvGetComputerName(name);
    EXPECT_EQ(name, A2Wstring(hostName()));
}

// Whoever could replace the machine's files must not hang the reader with a
// FIFO nor make it read a device without end: such a file reads as absent,
// and so does one far larger than its content can be.
TEST_F(zvMachineIdentityTest, HostileOrOversizedMachineFilesReadAsAbsent)
{
    std::string const info = dir.file("machine-info");
    ScopedEnv infoEnv("ZV_MACHINE_INFO_FILE", info.c_str());
    for (zvtest::HostileFile const kind : {zvtest::HostileFile::kFifo, zvtest::HostileFile::kEndlessDevice}) {
        SCOPED_TRACE(static_cast<int>(kind));
        std::filesystem::remove(machineId);
        std::filesystem::remove(info);
        zvtest::makeHostileFile(machineId, kind);
        zvtest::makeHostileFile(info, kind);
        // Both readers must finish within bounds and fall back: the serial comes back empty and
        // the name is the host name.
        EXPECT_TRUE(zvtest::passesWithinBounds([&] {
            std::wstring name;
            zvGetComputerName(name);
            return serial().empty() && name == A2Wstring(hostName());
        }));
    }
    // A valid first line followed by more than the reader accepts still counts as absent, not as a
    // truncated read.
    zvtest::writeFile(machineId, "3d1219c7c4c5404aaa1f6d2a48adfda4\n" + std::string(4096, 'x'));
    zvtest::writeFile(info, "PRETTY_HOSTNAME=Lisa\n" + std::string(16384, '#'));
    std::wstring name;
    zvGetComputerName(name);
    EXPECT_EQ(serial(), L"");
    EXPECT_EQ(name, A2Wstring(hostName()));
}

TEST(zvMachineIdentity, BonjourNameIsTheFirstLabelDotLocal)
{
    std::string const host = hostName();
    std::wstring name;
    zvGetComputerBonjourName(name);
    // Expected: everything before the first dot, or the whole host name if it has none, followed
    // by ".local".
    EXPECT_EQ(name, A2Wstring(host.substr(0, host.find('.'))) + L".local");
}

TEST(zvMachineIdentity, ProcessUserNameIsTheRealUsersLogin)
{
    // The real user's entry is the reference; both the std::string form and the CF form must give
    // its login name.
    passwd const* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    std::string name = "stale";
    zvGetProcessUserName(name);
    EXPECT_EQ(name, entry->pw_name);
    zvCFRef copy(zvCFAssume, zvCopyProcessUserName());
    std::string copied;
    ASSERT_TRUE(zvGetUTF8String(copy.get(), copied));
    EXPECT_EQ(copied, entry->pw_name);
}

} // namespace
