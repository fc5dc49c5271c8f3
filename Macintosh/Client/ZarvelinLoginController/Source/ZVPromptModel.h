#pragma once
// Turns one dialog of the accounting server's popup style into the plain
// records the prompt window lays out, and keeps what the acceptance of that
// dialog needs (last-value and recent-value fields, validation rules).
//
// The popup style is outside input: every number is clamped to the screen
// the prompt is shown on, and fields whose tab order has holes or repeats
// are still each set up once, in an order that depends on the style alone.
// Not thread-safe: one model belongs to one print job's thread.
#include "CoreFoundation.h"
#include "ZVDialogData.h"
#include "ZVVersion.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Bits of a job's feature selection.
inline constexpr int kZVFeatureBillingCodes = 0x02;
inline constexpr int kZVFeatureLogin = 0x04;
inline constexpr int kZVFeatureRename = 0x10;
inline constexpr int kZVFeatureReleaseKeyOnly = 0x20;

// The selection a job works with: a release key without login makes no
// sense once billing codes or a login are asked, so that bit is dropped.
int zvEffectiveFeatureSelection(int preference);

// What the model reads of its surroundings, injected so that the records
// can be built without a window server or the user's preferences.
struct ZVPromptEnvironment
{
    bool frenchInterface = false;
    bool promptForPassword = true;
    std::string userIDLabel;  // overrides the login's first label when set
    std::string userName;     // the process user's short name, for "%u"
    std::string documentName; // the job's document
    // The work area the prompt opens in, until the windows tell it.
    int screenWidth = 1440;
    int screenHeight = 900;
    std::function<std::optional<std::string>(std::string const&)> lastValue;
    std::function<std::vector<std::string>(std::string const&)> recentValues;
    // The custom logo file for a logo field; empty: the built-in logo.
    std::function<std::string()> customLogoPath;
};

inline constexpr char const* kZVPromptVersionText = kZVVersion;

class ZVPromptModel
{
public:
    explicit ZVPromptModel(ZVPromptEnvironment environment);

    // The dialogs of one phase (postPrint false: "pre_print_cfg"), in the
    // style's order; null without such a list. The caller releases.
    static CFMutableArrayRef CopyPhaseDialogs(CFDictionaryRef style, bool postPrint);
    static bool IsRenameFeatureDialog(CFDictionaryRef dialog);
    // False for a rename dialog of a job whose selection lacks the rename bit.
    static bool ShowsDialog(CFDictionaryRef dialog, int featureSelection);

    // Resets the current dialog and builds it from dialog.
    void BuildDialog(CFDictionaryRef dialog);
    void ResetCurrent();
    std::optional<std::string> CreateFieldValue(std::string const& fullName, std::string const& text);

    ZVDialogData const& Current() const { return m_current; }
    // The window and the cost preview mark labels changed in it.
    ZVDialogData& Current() { return m_current; }
    // What the model reads of its surroundings, refreshed before a dialog
    // is built (the job's document may have been renamed).
    ZVPromptEnvironment& Environment() { return m_env; }
    std::vector<std::string> const& LastValueFields() const { return m_lastValueFields; }
    std::vector<std::string> const& RecentValueFields() const { return m_recentValueFields; }
    // Full field name -> offline acceptance allowed.
    std::map<std::string, bool> const& ValidationMap() const { return m_validation; }
    bool CodeRequired() const { return m_codeRequired; }
    bool ArbitraryCodesAllowed() const { return m_arbitraryCodes; }
    int LoginAttemptsLeft() const { return m_loginAttempts; }
    // Uses one login attempt: true when it was the last one.
    bool UseLoginAttempt();

private:
    struct Field
    {
        std::string name;
        CFDictionaryRef dict;
    };

    float X(CFDictionaryRef dict) const;
    float Y(CFDictionaryRef dict) const;
    float Width(CFDictionaryRef dict) const;
    float Height(CFDictionaryRef dict) const;
    void AddBoxes(CFDictionaryRef dialog);
    void AddButtons(CFDictionaryRef dialog);
    void AddFeature(std::string const& featureName, CFDictionaryRef feature);
    std::vector<Field> OrderedFields(CFDictionaryRef feature) const;
    void AddField(ZVFeatureT& feature, std::string const& fullName, CFDictionaryRef field, float shift);
    void AddLabels(CFDictionaryRef field, std::string const& overrideText, float shift);
    void AddLogo(CFDictionaryRef field);
    void AddValidation(std::string const& fullName, CFDictionaryRef field);
    void AddView(ZVFeatureT& feature, CFDictionaryRef view, std::string const& fullName,
                 std::optional<std::string> const& value, bool required, int tag, float shift);
    void AddSearchButton(CFDictionaryRef view);

    ZVPromptEnvironment m_env;
    int m_controlId = 1;
    ZVDialogData m_current;
    std::vector<std::string> m_featureNames;
    std::vector<std::string> m_lastValueFields;
    std::vector<std::string> m_recentValueFields;
    std::map<std::string, bool> m_validation;
    bool m_codeRequired = true;
    bool m_arbitraryCodes = false;
    int m_loginAttempts = 0;
};
