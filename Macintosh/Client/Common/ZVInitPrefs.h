#pragma once
// One "key = value" preferences file held as a map sorted by key. Getters
// store their default under a missing key, so the next write saves it.
// Not locked itself: ZVZarvelinOfficePrefs serialises its global object.
#include "ZVKeyValueText.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>

struct RGBColor
{
    unsigned short red;
    unsigned short green;
    unsigned short blue;
};

class ZVInitPrefs
{
public:
    // Reads the file at once; a missing file gives an empty map.
    explicit ZVInitPrefs(std::string const& path);
    virtual ~ZVInitPrefs() = default;

    void ReadPrefsFile();
    // Replaces the file as a whole (a temporary file in the same folder,
    // flushed and renamed over it, mode 0644 so that the file stays one
    // that IsTrusted accepts), one "key = value" line per key. false
    // when not writeable, when a pair would not read back the same (a key
    // with "=" or a line break, a value with a line break: errno EINVAL), or
    // when the file cannot be written (errno kept).
    bool WritePrefsFile();

    void SetWriteable(bool writeable) { m_writeable = writeable; }
    int GetErrNo() const { return m_errno; }
    // true when the last read found a file that only root (or the tester
    // running as himself) may have written (zvIsTrustedSettingsFile).
    bool IsTrusted() const { return m_trusted; }

    static void TrimString(std::string& text);

    std::string GetString(std::string const& key, std::string const& defaultValue);
    // The value under key, if the file or a setter gave one; unlike the
    // getters it stores nothing.
    std::optional<std::string> Lookup(std::string const& key) const;
    void SetString(std::string const& key, std::string const& value);
    // Forgets every key that drop says yes to; how many it forgot.
    std::size_t EraseKeys(bool (*drop)(std::string const& key));
    int GetInteger(std::string const& key, int defaultValue);
    void SetInteger(std::string const& key, int value);
    unsigned long GetULong(std::string const& key, unsigned long defaultValue);
    void SetULong(std::string const& key, unsigned long value);
    // Only "true" is true.
    bool GetBool(std::string const& key, bool defaultValue);
    void SetBool(std::string const& key, bool value);
    RGBColor GetRGBColor(std::string const& key, RGBColor const& defaultValue);
    void SetRGBColor(std::string const& key, RGBColor const& value);

    // The printer-command job names, one per line of the file; empty lines
    // are skipped. fromFile is false, and the set holds the built-in
    // names, when the file is missing or gives no name.
    static void GetControlJobNames(char const* path, std::set<std::string>& names, bool& fromFile);
    static void GetControlJobNames(char const* path, std::set<std::wstring>& names, bool& fromFile);
    static void LoadControlJobNamesFile(char const* path, std::set<std::string>& names);
    static void GetFactoryControlJobNames(std::set<std::string>& names);

private:
    std::string const* find(std::string const& key) const;

    std::string m_path;
    bool m_writeable = false;
    ZVKeyValueMap m_values;
    int m_errno = 0;
    bool m_trusted = false;
};
