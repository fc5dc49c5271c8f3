// The features of a job's dialog lists: dropping those a phase does not
// show, and reading their values.
#include "ZVPrintJob.h"

#include "Internal/ZVPrintJobParts.h"
#include "ZVCF_Util.h"
#include "zvCFStringUtils.h"

#include <functional>
#include <string>
#include <vector>

using namespace ZVPrintJobParts;

namespace {

CFDictionaryRef featuresOf(CFDictionaryRef dialog)
{
    return ZVCF_Util::getDictionary(dialog, CFSTR("features"), false);
}

// Rebuilds each dialog whose features do not all pass keep with only those
// that do, then drops the dialogs left without features.
void keepFeatures(CFMutableArrayRef dialogs, std::function<bool(CFStringRef, CFDictionaryRef)> const& keep)
{
    // The count is read again on each pass because dialogs may be null; replacing the dialog at n
    // keeps the count the same, so each dialog is visited once.
    for (CFIndex n = 0; dialogs != nullptr && n < CFArrayGetCount(dialogs); ++n) {
        auto const dialog = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(dialogs, n));
        CFDictionaryRef const features = featuresOf(dialog);
        if (features == nullptr)
            continue;
        CFIndex const count = CFDictionaryGetCount(features);
        // Both vectors are sized to the feature count so CFDictionaryGetKeysAndValues can fill
        // them, with names[f] the key of values[f].
        std::vector<void const*> names(static_cast<size_t>(count)), values(static_cast<size_t>(count));
        CFDictionaryGetKeysAndValues(features, names.data(), values.data());
        // Removals go to this copy, so the dialog's own features dictionary is never changed while
        // the snapshot arrays are walked.
        zvCFRef const kept(zvCFAssume, CFDictionaryCreateMutableCopy(nullptr, 0, features));
        for (CFIndex f = 0; f < count; ++f) {
            auto const value = static_cast<CFTypeRef>(values[static_cast<size_t>(f)]);
            // A feature value that is not a dictionary reaches keep as null, so a predicate that
            // reads the feature gets null for it.
            bool const isFeature = CFGetTypeID(value) == CFDictionaryGetTypeID();
            if (!keep(static_cast<CFStringRef>(names[static_cast<size_t>(f)]),
                      isFeature ? static_cast<CFDictionaryRef>(value) : nullptr))
                CFDictionaryRemoveValue(kept.get(), names[static_cast<size_t>(f)]);
        }
        // Nothing was removed, so the dialog stays in place untouched.
        if (CFDictionaryGetCount(kept.get()) == count)
            continue;
        // The array slot gets a new dialog with the shortened features instead of the old dialog
        // being edited.
        zvCFRef const edited(zvCFAssume, CFDictionaryCreateMutableCopy(nullptr, 0, dialog));
        CFDictionarySetValue(edited.get(), CFSTR("features"), kept.get());
        CFArraySetValueAtIndex(dialogs, n, edited.get());
    }
    // Dialogs whose features all failed keep, and those that never had features, are dropped here;
    // for example, removing feature A from a dialog whose only feature is A leaves it empty, so
    // the dialog goes.
    ZVPrintJob::RemoveEmptyDialogs(dialogs);
}

} // namespace

void ZVPrintJob::RemoveFeature(CFMutableArrayRef dialogs, CFStringRef name)
{
    // Every feature survives except the one named name.
    keepFeatures(dialogs, [name](CFStringRef feature, CFDictionaryRef) { return !isText(feature, name); });
}

void ZVPrintJob::RemoveNotFeature(CFMutableArrayRef dialogs, CFStringRef name)
{
    // Only the feature named name survives, so every dialog without it disappears.
    keepFeatures(dialogs, [name](CFStringRef feature, CFDictionaryRef) { return isText(feature, name); });
}

void ZVPrintJob::RemoveInactiveFeatures(CFMutableArrayRef dialogs)
{
    // A feature stays only while its "active" flag reads true.
    keepFeatures(dialogs,
                 [](CFStringRef, CFDictionaryRef feature) { return ZVCF_Util::getBool(feature, CFSTR("active")); });
}

void ZVPrintJob::RemoveEmptyDialogs(CFMutableArrayRef dialogs)
{
    // n advances only when nothing was removed, because a removal shifts the next dialog into slot
    // n.
    for (CFIndex n = 0; dialogs != nullptr && n < CFArrayGetCount(dialogs);) {
        CFDictionaryRef const features = featuresOf(static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(dialogs, n)));
        if (features == nullptr || CFDictionaryGetCount(features) == 0)
            CFArrayRemoveValueAtIndex(dialogs, n);
        else
            ++n;
    }
}

CFDictionaryRef ZVPrintJob::GetFeature(CFArrayRef dialogs, CFStringRef name)
{
    // The first dialog in array order that holds name as a dictionary wins; a non-dictionary value
    // there is skipped and the search goes on.
    for (CFIndex n = 0; dialogs != nullptr && n < CFArrayGetCount(dialogs); ++n) {
        CFDictionaryRef const features = featuresOf(static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(dialogs, n)));
        CFTypeRef const feature = features != nullptr ? CFDictionaryGetValue(features, name) : nullptr;
        if (feature != nullptr && CFGetTypeID(feature) == CFDictionaryGetTypeID())
            return static_cast<CFDictionaryRef>(feature);
    }
    return nullptr;
}

bool ZVPrintJob::GetFeatureValue(CFArrayRef dialogs, CFStringRef name, CFStringRef path, int& value)
{
    CFStringRef const text = ZVCF_Util::getString(GetFeature(dialogs, name), path, false);
    if (text == nullptr)
        return false;
    // Text that is not a number still returns true, with whatever CFStringGetIntValue makes of it.
    value = CFStringGetIntValue(text);
    return true;
}

bool ZVPrintJob::GetFeatureDefValue(CFArrayRef dialogs, CFStringRef name, CFStringRef path, int& value)
{
    static constexpr char kPrefix[] = "%value=";
    std::string const text = zvUTF8Text(ZVCF_Util::getString(GetFeature(dialogs, name), path, false));
    // rfind at position 0 only matches a prefix, so the text must start with "%value=".
    if (text.rfind(kPrefix, 0) != 0)
        return false;
    // sizeof kPrefix - 1 is 7, the prefix length without its terminator; "%value=25" yields 25.
    zvCFRef const number(zvCFAssume,
                         CFStringCreateWithCString(nullptr, text.c_str() + sizeof kPrefix - 1, kCFStringEncodingUTF8));
    value = CFStringGetIntValue(number.get());
    return true;
}
