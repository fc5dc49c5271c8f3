#pragma once
// Whether a picture in another language shows English: the English texts
// a window of that language must not show are those of the English string
// table (and of the English fixture) that the language's own says
// differently, so that a word the same in both ("OK") is no fault; and in
// any language, no text may carry the developer's words.
#include "CoreFoundation.h"
#include "GtkPictures.h"
#include "zvCFRef.h"

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zvtest {

// A string table's texts by key; empty when it cannot be read.
inline std::map<std::string, std::string> zvTableTexts(std::string const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string const bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    zvCFRef const data(zvCFAssume, CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(bytes.data()),
                                                static_cast<CFIndex>(bytes.size())));
    zvCFRef const table(zvCFAssume, CFPropertyListCreateWithData(nullptr, data.get(), 0, nullptr, nullptr));
    std::map<std::string, std::string> texts;
    if (!table || CFGetTypeID(table.get()) != CFDictionaryGetTypeID())
        return texts;
    auto const dictionary = static_cast<CFDictionaryRef>(table.get());
    std::vector<void const*> keys(static_cast<std::size_t>(CFDictionaryGetCount(dictionary)));
    std::vector<void const*> values(keys.size());
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (CFGetTypeID(values[i]) != CFStringGetTypeID())
            continue;
        char text[4096];
        char name[256];
        if (CFStringGetCString(static_cast<CFStringRef>(keys[i]), name, sizeof name, kCFStringEncodingUTF8) &&
            CFStringGetCString(static_cast<CFStringRef>(values[i]), text, sizeof text, kCFStringEncodingUTF8))
            texts[name] = text;
    }
    return texts;
}

// The English texts of the table in resources that the language's table
// ("<resources>/<folder>.lproj/<table>.strings") says otherwise.
inline std::set<std::string> zvUntranslatedWords(std::string const& resources, std::string const& table,
                                                 std::string const& folder)
{
    std::map<std::string, std::string> const english = zvTableTexts(resources + "/en.lproj/" + table + ".strings");
    std::map<std::string, std::string> const shown =
        zvTableTexts(resources + "/" + folder + ".lproj/" + table + ".strings");
    std::set<std::string> words;
    for (auto const& [key, text] : english)
        if (auto const found = shown.find(key); found != shown.end() && found->second != text)
            words.insert(text);
    return words;
}

// "English: <text>" for each shown text of the window among english.
inline std::vector<std::string> zvEnglishTexts(NSWindow& window, std::set<std::string> const& english)
{
    std::vector<GtkLabel*> labels;
    zvCollectShownLabels(zvGtkWidgetOfWindow(window), labels);
    std::vector<std::string> faults;
    for (GtkLabel* label : labels)
        if (std::string const text = gtk_label_get_text(label); english.contains(text))
            faults.push_back("English: " + text);
    return faults;
}

// "Developer's words: <text>" for each shown text that carries what is the
// trace's alone: a call and its errno, a path field, a tool's or pkexec's
// own English.
inline std::vector<std::string> zvDeveloperTexts(NSWindow& window)
{
    static char const* const kWords[] = {"errno",       "mkdir",        "path=",      "Error executing",
                                         "Can't start", "Input/output", "File exists"};
    std::vector<GtkLabel*> labels;
    zvCollectShownLabels(zvGtkWidgetOfWindow(window), labels);
    std::vector<std::string> faults;
    for (GtkLabel* label : labels)
        for (char const* word : kWords)
            if (std::string const text = gtk_label_get_text(label); text.find(word) != std::string::npos) {
                faults.push_back("Developer's words: " + text);
                break;
            }
    return faults;
}

} // namespace zvtest
