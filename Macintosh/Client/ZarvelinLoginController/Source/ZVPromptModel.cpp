/*
 * Builds the records of one prompt dialog from a popup-style dictionary. BuildDialog clears the
 * current dialog, then adds group boxes, buttons and each feature; a feature's fields are ordered
 * by tab order and turned into labels, logos, validation entries and one control per view. Every
 * position and size from the style goes through X, Y, Width and Height, which clamp it to the
 * environment's screen. CreateFieldValue supplies field values from the document name, the user
 * name, a literal or the injected last-value lookup. A running control counter gives buttons and
 * fields their tags, and a login feature arms the login attempts that UseLoginAttempt spends.
 */
#include "ZVPromptModel.h"

#include "ZVCF_Util.h"
#include "ZVStringConv.h"
#include "zvCFRef.h"
#include "zvCFStringUtils.h"
#include "zvTextUtils.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace {
constexpr unsigned kListLimit = 99999;
constexpr float kFrenchLoginShift = 15;
constexpr float kControlHeight = 24;
constexpr float kStaticTextHeight = 20;
constexpr int kLoginAttempts = 3;

std::string textAt(CFDictionaryRef dict, CFStringRef path)
{
    std::string out;
    zvGetUTF8String(ZVCF_Util::getString(dict, path, false), out);
    return out;
}

// The dictionary-valued entries under path, in the dictionary's order.
std::vector<std::pair<std::string, CFDictionaryRef>> dictionaryEntries(CFDictionaryRef dict, CFStringRef path)
{
    std::vector<std::pair<std::string, CFDictionaryRef>> entries;
    CFDictionaryRef const map = ZVCF_Util::getDictionary(dict, path, false);
    if (!map)
        return entries;
    CFIndex const count = CFDictionaryGetCount(map);
    // Keys and values come back in matching order, so keys[i] belongs to values[i]; both vectors
    // are sized up front because CFDictionaryGetKeysAndValues fills count slots.
    std::vector<void const*> keys(count), values(count);
    CFDictionaryGetKeysAndValues(map, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i) {
        auto const key = static_cast<CFStringRef>(keys[i]);
        std::string name;
        // Entries are skipped when the key is not a string, the value is not a dictionary, or the
        // key does not convert; the dictionaries are not retained, so they live only as long as
        // dict.
        if (CFGetTypeID(key) == CFStringGetTypeID() && CFGetTypeID(values[i]) == CFDictionaryGetTypeID() &&
            zvGetUTF8String(key, name))
            entries.emplace_back(name, static_cast<CFDictionaryRef>(values[i]));
    }
    return entries;
}

// Returns the item dictionaries of the array at path. owner holds the copied array, and the
// returned pointers are valid only while owner lives, which is why callers keep owner in scope
// across their loop.
std::vector<CFDictionaryRef> dictionaryItems(CFDictionaryRef dict, CFStringRef path, zvCFRef<CFMutableArrayRef>& owner)
{
    owner = zvCFRef(zvCFAssume, ZVCF_Util::copyArrayFromDict(dict, path, CFSTR("item"), kListLimit, 0));
    std::vector<CFDictionaryRef> items;
    CFIndex const count = owner ? CFArrayGetCount(owner.get()) : 0;
    items.reserve(static_cast<std::size_t>(count));
    for (CFIndex i = 0; i < count; ++i)
        items.push_back(static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(owner.get(), i)));
    return items;
}

float clampedTo(int value, int limit)
{
    // std::clamp needs its low bound not above its high one, so a negative limit is raised to 0:
    // clampedTo(-5, 1440) is 0, clampedTo(2000, 1440) is 1440, clampedTo(7, -1) is 0.
    return static_cast<float>(std::clamp(value, 0, std::max(limit, 0)));
}
} // namespace

int zvEffectiveFeatureSelection(int preference)
{
    // For example 0x24 (login plus release key only) becomes 0x04, while 0x20 alone stays 0x20.
    if (preference & (kZVFeatureBillingCodes | kZVFeatureLogin))
        return preference & ~kZVFeatureReleaseKeyOnly;
    return preference;
}

ZVPromptModel::ZVPromptModel(ZVPromptEnvironment environment) : m_env(std::move(environment)) {}

CFMutableArrayRef ZVPromptModel::CopyPhaseDialogs(CFDictionaryRef style, bool postPrint)
{
    CFStringRef const path = postPrint ? CFSTR("popup_style_response.post_print_cfg.dialogs")
                                       : CFSTR("popup_style_response.pre_print_cfg.dialogs");
    return ZVCF_Util::copyArrayFromDict(style, path, CFSTR("item"), kListLimit, 0);
}

bool ZVPromptModel::IsRenameFeatureDialog(CFDictionaryRef dialog)
{
    return ZVCF_Util::getFromPath(dialog, CFSTR("features.feature_renameprint")) != nullptr;
}

bool ZVPromptModel::ShowsDialog(CFDictionaryRef dialog, int featureSelection)
{
    return (featureSelection & kZVFeatureRename) || !IsRenameFeatureDialog(dialog);
}

void ZVPromptModel::ResetCurrent()
{
    // Only the per-dialog records are cleared; m_controlId, m_loginAttempts, m_codeRequired and
    // m_arbitraryCodes keep their values from one dialog to the next.
    m_current = ZVDialogData{};
    m_featureNames.clear();
    m_lastValueFields.clear();
    m_recentValueFields.clear();
    m_validation.clear();
}

// Window sizes and positions are kept on the screen whatever the style says.
float ZVPromptModel::X(CFDictionaryRef dict) const
{
    return clampedTo(ZVCF_Util::getInt(dict, CFSTR("position_x")), m_env.screenWidth);
}

float ZVPromptModel::Y(CFDictionaryRef dict) const
{
    return clampedTo(ZVCF_Util::getInt(dict, CFSTR("position_y")), m_env.screenHeight);
}

float ZVPromptModel::Width(CFDictionaryRef dict) const
{
    return clampedTo(ZVCF_Util::getInt(dict, CFSTR("width")), m_env.screenWidth);
}

float ZVPromptModel::Height(CFDictionaryRef dict) const
{
    return clampedTo(ZVCF_Util::getInt(dict, CFSTR("height")), m_env.screenHeight);
}

void ZVPromptModel::BuildDialog(CFDictionaryRef dialog)
{
    // Resetting first means no labels, fields or validation entries from an earlier dialog remain
    // in the lists appended below.
    ResetCurrent();
    m_current.title = textAt(dialog, CFSTR("title"));
    m_current.width = static_cast<int>(Width(dialog));
    m_current.height = static_cast<int>(Height(dialog));
    m_current.documentName = m_env.documentName;
    m_current.version = kZVPromptVersionText;
    AddBoxes(dialog);
    AddButtons(dialog);
    for (auto const& [name, feature] : dictionaryEntries(dialog, CFSTR("features")))
        AddFeature(name, feature);
    // Only a dialog with a login feature rearms the attempts; any other dialog keeps whatever
    // count was left.
    if (std::find(m_featureNames.begin(), m_featureNames.end(), "feature_logon") != m_featureNames.end())
        m_loginAttempts = kLoginAttempts;
}

void ZVPromptModel::AddBoxes(CFDictionaryRef dialog)
{
    zvCFRef<CFMutableArrayRef> owner;
    for (CFDictionaryRef box : dictionaryItems(dialog, CFSTR("group_boxes"), owner))
        m_current.boxes.push_back({X(box), Y(box), Height(box), Width(box), textAt(box, CFSTR("text"))});
}

void ZVPromptModel::AddButtons(CFDictionaryRef dialog)
{
    for (auto const& [name, dict] : dictionaryEntries(dialog, CFSTR("buttons"))) {
        std::string kind = name;
        ToLower(kind);
        // The lowered name decides the kind, so "OK_Btn" counts as an OK button; an idp button is
        // dropped before it takes a tag.
        if (kind == "idp_btn")
            continue;
        ZVButtonT button;
        button.x = X(dict);
        button.y = Y(dict);
        button.height = Height(dict);
        button.width = Width(dict);
        button.text = textAt(dict, CFSTR("text"));
        // Buttons share the pre-incremented counter with fields, so tags stay unique within the
        // model, and the first tag handed out is 2.
        button.tag = ++m_controlId;
        button.name = name;
        button.kind = kind == "ok_btn" ? kZVButtonOK : kind == "cancel_btn" ? kZVButtonCancel : kZVButtonPlain;
        m_current.buttons.push_back(std::move(button));
    }
}

// A field takes the slot its tab order names when that slot exists and no
// field before it (by name) took it; the others follow by name, so every
// field comes once and the order does not depend on the dictionary's.
std::vector<ZVPromptModel::Field> ZVPromptModel::OrderedFields(CFDictionaryRef feature) const
{
    std::vector<Field> fields;
    for (auto const& [name, dict] : dictionaryEntries(feature, CFSTR("fields")))
        fields.push_back({name, dict});
    std::sort(fields.begin(), fields.end(), [](Field const& a, Field const& b) { return a.name < b.name; });
    // Slots run from 1 to the field count, so index 0 is unused. For example, fields a, b, c with
    // tab orders 2, 2, 0 rank 2, INT_MAX, INT_MAX, because b finds slot 2 taken and 0 is out of
    // range; the stable sort then keeps a, b, c, with the unranked fields in name order.
    std::vector<bool> taken(fields.size() + 1, false);
    std::map<std::string, int> rank;
    for (Field const& field : fields) {
        int const slot = ZVCF_Util::getInt(field.dict, CFSTR("field_attributes.tab_order"));
        bool const valid = slot >= 1 && slot <= static_cast<int>(fields.size()) && !taken[slot];
        if (valid)
            taken[slot] = true;
        rank[field.name] = valid ? slot : INT_MAX;
    }
    std::stable_sort(fields.begin(), fields.end(),
                     [&rank](Field const& a, Field const& b) { return rank[a.name] < rank[b.name]; });
    return fields;
}

void ZVPromptModel::AddFeature(std::string const& featureName, CFDictionaryRef feature)
{
    m_featureNames.push_back(featureName);
    ZVFeatureT record;
    record.name = featureName;
    // The French login widens its labels and moves its edit texts right by this much; other
    // features get no shift.
    float const shift = featureName == "feature_logon" && m_env.frenchInterface ? kFrenchLoginShift : 0;
    for (Field const& field : OrderedFields(feature))
        AddField(record, featureName + "." + field.name, field.dict, shift);
    m_current.features.push_back(std::move(record));
}

void ZVPromptModel::AddField(ZVFeatureT& feature, std::string const& fullName, CFDictionaryRef field, float shift)
{
    // Both early returns come before a tag is taken, so skipped and inactive fields leave no gap
    // in the control numbering.
    if (fullName == "feature_logon.secondaryID" && !m_env.promptForPassword)
        return;
    std::string const overrideText = fullName == "feature_logon.primaryID" ? m_env.userIDLabel : std::string();
    if (!ZVCF_Util::getBool(field, CFSTR("active")))
        return;
    AddLabels(field, overrideText, shift);
    if (ZVCF_Util::getDictionary(field, CFSTR("field_logo"), false))
        AddLogo(field);
    // The value is worked out once and handed to every view of the field; for "%last"
    // CreateFieldValue also records the field as a last-value field.
    auto const value = CreateFieldValue(fullName, textAt(field, CFSTR("field_attributes.default_value")));
    AddValidation(fullName, field);
    bool const required = ZVCF_Util::getInt(field, CFSTR("field_attributes.required_field")) == 0;
    if (fullName == "feature_client_billing.ct1" &&
        ZVCF_Util::getInt(field, CFSTR("field_attributes.required_field")) == 1)
        m_codeRequired = false;
    // One tag covers the whole field, so all its views carry the same tag.
    int const tag = ++m_controlId;
    zvCFRef<CFMutableArrayRef> owner;
    for (CFDictionaryRef view : dictionaryItems(field, CFSTR("views"), owner))
        AddView(feature, view, fullName, value, required, tag, shift);
}

void ZVPromptModel::AddLabels(CFDictionaryRef field, std::string const& overrideText, float shift)
{
    zvCFRef<CFMutableArrayRef> owner;
    bool first = true;
    for (CFDictionaryRef item : dictionaryItems(field, CFSTR("labels"), owner)) {
        ZVLableT label;
        label.x = X(item);
        label.y = Y(item);
        label.height = Height(item);
        label.width = Width(item) + shift;
        // Only the first label takes the override text, and only when that text is not empty.
        label.text = first && !overrideText.empty() ? overrideText : textAt(item, CFSTR("label_text"));
        m_current.labels.push_back(std::move(label));
        first = false;
    }
}

void ZVPromptModel::AddLogo(CFDictionaryRef field)
{
    ZVLogoT logo;
    logo.height = clampedTo(ZVCF_Util::getInt(field, CFSTR("field_logo.height")), m_env.screenHeight);
    logo.width = clampedTo(ZVCF_Util::getInt(field, CFSTR("field_logo.width")), m_env.screenWidth);
    logo.backgroundImage = "PrintoraBackground.png";
    logo.logoImage = "PrintoraLogo.png";
    logo.caption = "Printora";
    // Without the injected function the custom path stays unset.
    if (m_env.customLogoPath)
        logo.customLogoPath = m_env.customLogoPath();
    m_current.logos.push_back(std::move(logo));
}

void ZVPromptModel::AddValidation(std::string const& fullName, CFDictionaryRef field)
{
    CFDictionaryRef const rules = ZVCF_Util::getDictionary(field, CFSTR("validation.table_validation"), false);
    if (!rules)
        return;
    // Under online mode 1, the entry says whether offline acceptance is allowed (offline mode 2).
    // Otherwise only billing fields get an entry, which is false, and they also allow arbitrary
    // codes; other fields get no entry.
    if (ZVCF_Util::getInt(rules, CFSTR("online_validation_mode")) == 1)
        m_validation[fullName] = ZVCF_Util::getInt(rules, CFSTR("offline_validation_mode")) == 2;
    else if (fullName.rfind("feature_client_billing.", 0) == 0) {
        m_validation[fullName] = false;
        m_arbitraryCodes = true;
    }
}

void ZVPromptModel::AddView(ZVFeatureT& feature, CFDictionaryRef view, std::string const& fullName,
                            std::optional<std::string> const& value, bool required, int tag, float shift)
{
    CFDictionaryRef const look = ZVCF_Util::getDictionary(view, CFSTR("view_appearance"), false);
    CFDictionaryRef const attributes = ZVCF_Util::getDictionary(view, CFSTR("view_attributes"), false);
    bool const editable = ZVCF_Util::getBool(attributes, CFSTR("editable"));
    std::string const text = value.value_or(std::string());
    // View types handled are 1 check box, 2 edit text, 3 combo box and 5 static text.
    switch (ZVCF_Util::getInt(attributes, CFSTR("type"))) {
    case 1:
        feature.checkBoxes.push_back({X(look), Y(look), Height(look), Width(look), editable,
                                      value ? static_cast<int>(zvLeadingNumber(text)) : 0, fullName});
        break;
    case 2:
        // Edit texts and combo boxes sit 2 points above the style's y and take a fixed height
        // instead of the style's.
        feature.editTexts.push_back({X(look) + shift, Y(look) - 2, kControlHeight, Width(look),
                                     ZVCF_Util::getBool(attributes, CFSTR("security_mode")), editable, required, text,
                                     tag, fullName});
        break;
    case 3: {
        ZVComboBoxT combo{X(look), Y(look) - 2, kControlHeight, Width(look), text,
                          {},      editable,    required,       tag,         fullName};
        int const remembered = ZVCF_Util::getInt(attributes, CFSTR("mru.regular.size"));
        // Only fields that remember values are recorded as recent-value fields; their items come
        // from the injected lookup when it is set.
        if (remembered > 0) {
            m_recentValueFields.push_back(fullName);
            if (m_env.recentValues)
                combo.items = m_env.recentValues(fullName);
        }
        feature.comboBoxes.push_back(std::move(combo));
        break;
    }
    case 5:
        m_current.labels.push_back({X(look), Y(look), kStaticTextHeight, Width(look), text, editable, fullName, false});
        break;
    // Unknown types add nothing, not even the search button.
    default:
        return;
    }
    if (ZVCF_Util::getBool(attributes, CFSTR("search.regular")))
        AddSearchButton(look);
}

void ZVPromptModel::AddSearchButton(CFDictionaryRef look)
{
    ZVButtonT button;
    // The search button sits 5 points to the right of its view and has tag -1, which no
    // counter-issued tag can equal.
    button.x = X(look) + Width(look) + 5;
    button.y = Y(look) - 2;
    button.width = 30;
    button.height = kControlHeight;
    button.tag = -1;
    button.kind = kZVButtonBCSearch;
    button.bezel = kZVBezelSquare;
    button.imageName = "BCSearchBttn.png";
    m_current.buttons.push_back(std::move(button));
}

std::optional<std::string> ZVPromptModel::CreateFieldValue(std::string const& fullName, std::string const& text)
{
    // The document-name fields always show the job's document, whatever their default says.
    if (fullName == "feature_renameprint.document_name" || fullName == "feature_costpreview.documentname")
        return m_env.documentName;
    static std::string const valuePrefix = "%value=";
    if (text == "%last") {
        m_lastValueFields.push_back(fullName);
        return m_env.lastValue ? m_env.lastValue(fullName) : std::nullopt;
    }
    if (text == "%u")
        return m_env.userName;
    // A literal needs text after the prefix: "%value=ABC" gives "ABC", while a bare "%value="
    // falls through to no value.
    if (text.rfind(valuePrefix, 0) == 0 && text.size() > valuePrefix.size())
        return text.substr(valuePrefix.size());
    return std::nullopt;
}

bool ZVPromptModel::UseLoginAttempt()
{
    // With 3 attempts, successive calls return false, false, true and leave 0; later calls keep
    // returning true and the count stays at 0.
    bool const last = m_loginAttempts <= 1;
    if (m_loginAttempts > 0)
        --m_loginAttempts;
    return last;
}
