/*
 * Decides whether a job title is a printer's command job: the shared template asks the preferences
 * for the control-job names on each call, keeping nothing between calls. It then looks for the
 * title among them exactly, then for a name the title begins with, passing each step's text to the
 * caller's Note. Both Matches overloads share the template for narrow and wide titles.
 */
#include "ZVPrinterCommandFilter.h"

#include "ZVPathRoot.h"
#include "ZVStringUtil.h"
#include "ZVZarvelinOfficePrefs.h"

#include <set>

namespace {

constexpr char kControlJobNamesPath[] = "/Library/Application Support/Zarvelin/ZVControlJobNames.txt";

template <typename String>
bool matchesControlJobName(String const& title, ZVPrinterCommandFilter::Note const& note)
{
    note("Need to check Printer Command print job.");
    std::set<String> names;
    bool loadedFromFile = false;
    ZVZarvelinOfficePrefs::zvGetGetControlJobNames(zvRootedPath(kControlJobNamesPath).c_str(), names, loadedFromFile);
    note("setCtrlJobNames.size() = " + std::to_string(names.size()) +
         " bLoadedFromFile = " + (loadedFromFile ? "true" : "false"));
    if (names.count(title) != 0) {
        note("Ignoring Printer Command print job.");
        return true;
    }
    note("Trying pattern match for command print job.");
    // Only reached when no name equals the whole title; every name is tried in the set's order,
    // and the first prefix found ends the search.
    for (String const& name : names) {
        if (zvStartsWith(title, name)) {
            note("Matched by StartsWith - ignoring Printer Command print job.");
            return true;
        }
    }
    return false;
}

} // namespace

bool ZVPrinterCommandFilter::Enabled()
{
    return ZVZarvelinOfficePrefs::zvGetIgnoreSuppliesLevelJob();
}

bool ZVPrinterCommandFilter::Matches(std::string const& title, Note const& note)
{
    return matchesControlJobName(title, note);
}

bool ZVPrinterCommandFilter::Matches(std::wstring const& title, Note const& note)
{
    return matchesControlJobName(title, note);
}
