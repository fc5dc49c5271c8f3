#pragma once
// The application bundle, as far as localized texts go.
//
// The main bundle's resources are the folder named by the environment
// variable ZV_BUNDLE_RESOURCES, else the folder "Resources" beside the
// executable. Each localization is a subfolder "<name>.lproj" (for example
// "de.lproj"); a string table "<Table>.strings" in it is an XML property
// list holding one dictionary from keys to texts. A table is read once and
// kept; tables larger than 4 MiB or not of that shape count as missing.
// Safe on any thread.
#include "CFArray.h"
#include "CFString.h"

#include <string>

typedef struct ZVCFBundle* CFBundleRef;

// Made on first use, never freed.
CFBundleRef CFBundleGetMainBundle();

// The folder that holds the bundle's resources ("" for a null bundle).
std::string zvCFBundleResourcesFolder(CFBundleRef bundle);

// The text for key in tableName ("Localizable" when null), taken from the
// first of the preferred localizations whose table holds it as a string;
// otherwise value when it is not empty, otherwise the key. The caller
// releases the result (null only for a null key and value).
CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef tableName);

// The names of the bundle's localizations, sorted (the caller releases).
CFArrayRef CFBundleCopyBundleLocalizations(CFBundleRef bundle);

// The localizations of locArray that fit the user's preferred languages
// (CFLocaleCopyPreferredLanguages), in the order of those languages: a
// localization fits a language by its whole tag, or else by its language
// part ("de" fits "de-AT"), without regard to case or "-" versus "_". When
// none fits: "en" when offered, else the first offered. Empty for an empty
// array. The caller releases the result.
CFArrayRef CFBundleCopyPreferredLocalizationsFromArray(CFArrayRef locArray);

#define CFCopyLocalizedString(key, comment) CFBundleCopyLocalizedString(CFBundleGetMainBundle(), (key), (key), nullptr)
#define CFCopyLocalizedStringFromTable(key, table, comment)                                                            \
    CFBundleCopyLocalizedString(CFBundleGetMainBundle(), (key), (key), (table))
#define CFCopyLocalizedStringFromTableInBundle(key, table, bundle, comment)                                            \
    CFBundleCopyLocalizedString((bundle), (key), (key), (table))
#define CFCopyLocalizedStringWithDefaultValue(key, table, bundle, value, comment)                                      \
    CFBundleCopyLocalizedString((bundle), (key), (value), (table))
