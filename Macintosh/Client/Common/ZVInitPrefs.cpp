/*
 * Loads a "key = value" preferences file into an in-memory map, serves typed getters and setters
 * over that map, and writes the whole map back on request. A getter that finds no key stores its
 * default, so a later WritePrefsFile saves it; Lookup and find store nothing. ReadPrefsFile
 * rebuilds the map and the trust flag, and records errno only when the read fails. WritePrefsFile
 * does nothing until SetWriteable(true). The static control-job-name functions read a separate
 * file with one name per line, and fall back to a built-in set when that file gives no name.
 */
#include "ZVInitPrefs.h"

#include "ZVAtomicFile.h"
#include "ZVSmallFile.h"
#include "ZVStringConv.h"
#include "ZVTrace.h"
#include "zvTextUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// A file that is there but refused (a FIFO, a device, too large) counts as
// absent; only the trace tells.
void traceRefused(std::string const& path)
{
    // The wide path and the message are built only when tracing is on, but log is called either
    // way.
    ZVTrace record(true);
    record << eZVSeverityError;
    if (record.isTracing())
        record << L"ZVInitPrefs: '" << A2Wstring(path) << L"' is not a small regular file; it is ignored.";
    record.log();
}

} // namespace

ZVInitPrefs::ZVInitPrefs(std::string const& path) : m_path(path)
{
    ReadPrefsFile();
}

void ZVInitPrefs::ReadPrefsFile()
{
    // Cleared first, so a re-read drops keys the file no longer has instead of merging them with
    // old ones, and a failed read leaves the map empty.
    m_values.clear();
    struct stat info
    {
    };
    // Trust stays false unless a read succeeds, so a missing or refused file is never trusted.
    m_trusted = false;
    // The read also fills info with the file's stat, and trust is judged from that stat.
    if (zvReadKeyValueFile(m_path, m_values, &info)) {
        m_trusted = zvIsTrustedSettingsFile(info);
        return;
    }
    // errno is taken right after the failed read, before tracing can change it. A missing file
    // (ENOENT) is silent; any other failure is traced as refused.
    m_errno = errno;
    if (m_errno != ENOENT)
        traceRefused(m_path);
}

bool ZVInitPrefs::WritePrefsFile()
{
    if (!m_writeable)
        return false;
    std::string text;
    for (auto const& [key, value] : m_values) {
        // Every pair is checked before anything is written, so one pair that would not read back
        // leaves the file on disk as it was.
        if (!zvKeyValueRoundTrips(key, value)) {
            m_errno = EINVAL;
            return false;
        }
        // One line per pair in map order, e.g. key "Color" with value "1,2,3" gives "Color =
        // 1,2,3\n".
        text.append(key).append(" = ").append(value).append("\n");
    }
    if (!zvWriteFileAtomically(m_path, text, 0644)) {
        m_errno = errno;
        return false;
    }
    return true;
}

void ZVInitPrefs::TrimString(std::string& text)
{
    TrimLeft(text);
    TrimRight(text);
}

std::string const* ZVInitPrefs::find(std::string const& key) const
{
    auto const it = m_values.find(key);
    return it == m_values.end() ? nullptr : &it->second;
}

std::optional<std::string> ZVInitPrefs::Lookup(std::string const& key) const
{
    std::string const* value = find(key);
    return value != nullptr ? std::optional(*value) : std::nullopt;
}

std::string ZVInitPrefs::GetString(std::string const& key, std::string const& defaultValue)
{
    // try_emplace inserts the default only when the key is missing and leaves an existing value
    // alone; either way it returns the stored text.
    return m_values.try_emplace(key, defaultValue).first->second;
}

void ZVInitPrefs::SetString(std::string const& key, std::string const& value)
{
    m_values[key] = value;
}

std::size_t ZVInitPrefs::EraseKeys(bool (*drop)(std::string const& key))
{
    // std::erase_if on the map removes every pair whose key drop accepts and returns how many it
    // removed.
    return std::erase_if(m_values, [drop](auto const& pair) { return drop(pair.first); });
}

int ZVInitPrefs::GetInteger(std::string const& key, int defaultValue)
{
    // A present key is read through zvLeadingNumber and cast to int; a missing key stores the
    // default as decimal text.
    if (std::string const* value = find(key))
        return static_cast<int>(zvLeadingNumber(*value));
    SetInteger(key, defaultValue);
    return defaultValue;
}

void ZVInitPrefs::SetInteger(std::string const& key, int value)
{
    m_values[key] = std::to_string(value);
}

unsigned long ZVInitPrefs::GetULong(std::string const& key, unsigned long defaultValue)
{
    if (std::string const* value = find(key))
        return std::strtoul(value->c_str(), nullptr, 10);
    SetULong(key, defaultValue);
    return defaultValue;
}

void ZVInitPrefs::SetULong(std::string const& key, unsigned long value)
{
    m_values[key] = std::to_string(value);
}

bool ZVInitPrefs::GetBool(std::string const& key, bool defaultValue)
{
    // An exact match: "True", "1" or "yes" all read as false.
    if (std::string const* value = find(key))
        return *value == "true";
    SetBool(key, defaultValue);
    return defaultValue;
}

void ZVInitPrefs::SetBool(std::string const& key, bool value)
{
    // Writes the only spellings GetBool tells apart.
    m_values[key] = value ? "true" : "false";
}

RGBColor ZVInitPrefs::GetRGBColor(std::string const& key, RGBColor const& defaultValue)
{
    std::string const* value = find(key);
    if (value == nullptr) {
        SetRGBColor(key, defaultValue);
        return defaultValue;
    }
    // The text is "red,green,blue", as SetRGBColor writes it. With no comma the default is
    // returned and, unlike a missing key, nothing is stored.
    std::size_t const first = value->find(',');
    if (first == std::string::npos)
        return defaultValue;
    RGBColor color = defaultValue;
    color.red = static_cast<unsigned short>(zvLeadingNumber(value->substr(0, first)));
    std::size_t const second = value->find(',', first + 1);
    // With a single comma only red is read, so "100,200" gives red 100 and the default green and
    // blue. "1,2,3" gives 1, 2 and 3, and blue takes all the text after the second comma.
    if (second != std::string::npos) {
        color.green = static_cast<unsigned short>(zvLeadingNumber(value->substr(first + 1, second - first - 1)));
        color.blue = static_cast<unsigned short>(zvLeadingNumber(value->substr(second + 1)));
    }
    return color;
}

void ZVInitPrefs::SetRGBColor(std::string const& key, RGBColor const& value)
{
    m_values[key] = std::to_string(value.red) + "," + std::to_string(value.green) + "," + std::to_string(value.blue);
}

void ZVInitPrefs::LoadControlJobNamesFile(char const* path, std::set<std::string>& names)
{
    if (path == nullptr)
        return;
    std::string text;
    // Symbolic links are followed. A refused file is traced; any result other than kRead, a
    // missing file included, leaves names untouched.
    ZVSmallFileRead const read = zvReadSmallFile(path, kZVSmallFileLimit, ZVFileLinks::kFollow, text);
    if (read == ZVSmallFileRead::kRefused)
        traceRefused(path);
    if (read != ZVSmallFileRead::kRead)
        return;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A line ends at either "\n" or "\r", so LF, CR and CRLF files all split the same way.
        // Names are not trimmed, so surrounding spaces stay part of the name.
        std::size_t const end = text.find_first_of("\n\r", pos);
        std::string name = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // An empty name would match, and so drop, every job without a title.
        if (!name.empty())
            names.insert(std::move(name));
        if (end == std::string::npos)
            break;
        // Skips the whole run of line breaks, so "A\r\n\r\nB" gives "A" and then "B" with no empty
        // names between them.
        pos = text.find_first_not_of("\n\r", end);
        if (pos == std::string::npos)
            break;
    }
}

void ZVInitPrefs::GetFactoryControlJobNames(std::set<std::string>& names)
{
    names = {"Supplies Levels",        "Command_EFIPrefs",    "Command_LocaleCode",
             "Command_PSTempFileName", "Command_WritePSTemp", "Report Status - 16",
             "command_PopupJnData",    "Printer Status",      "Command_PRINTERLOCALPRESETS"};
}

void ZVInitPrefs::GetControlJobNames(char const* path, std::set<std::string>& names, bool& fromFile)
{
    names.clear();
    LoadControlJobNamesFile(path, names);
    // A file holding only line breaks counts as no file, and the built-in names are used.
    fromFile = !names.empty();
    if (!fromFile)
        GetFactoryControlJobNames(names);
}

void ZVInitPrefs::GetControlJobNames(char const* path, std::set<std::wstring>& names, bool& fromFile)
{
    std::set<std::string> narrow;
    GetControlJobNames(path, narrow, fromFile);
    names.clear();
    // The narrow names are widened one by one; names that become equal after A2Wstring collapse
    // into one entry of the set.
    for (std::string const& name : narrow)
        names.insert(A2Wstring(name));
}
