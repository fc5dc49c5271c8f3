/*
 * Builds the job dialogs the server describes and runs them either as a modal prompt that the
 * caller waits on, or as a non-modal cost preview. zvSetupAndShowDialog lays out the model's
 * dialog data as boxes, buttons, labels, feature controls and logos. Their positions are measured
 * from the top, so they are flipped against the content height, and the window is then widened to
 * fit the localized texts. Each feature's controls are kept in m_vecNSFeatures and each named
 * label in m_mapNSLabels, and zvProcessRequiredFields enables OK from them. OK hands the features
 * to the model in turn, or for a preview queues accept commands; windowWillClose drops the
 * controls, and a preview unregisters itself there.
 */
#include "ZVPopupDlg.h"

#include "ZVBCSearchDlg.h"
#include "ZVDialogLaunchers.h"
#include "ZVNSUtils.h"
#include "ZVRoomForTexts.h"

#include <algorithm>
#include <set>

namespace {

constexpr char const* kPopupDlgResource = "ZVPopupDlg";
constexpr CGFloat kButtonHeight = 32;
// The named label whose empty text keeps OK disabled; see zvProcessRequiredFields.
constexpr char const* kCostLabel = "feature_costpreview.jobcost";

// The window resource: an empty content area over the placard with the
// document name and the version.
std::shared_ptr<NSWindow> buildPopupWindow(NSWindowController& owner)
{
    auto& dialog = dynamic_cast<ZVPopupDlg&>(owner);
    // Zero width: each dialog sets the real width in zvSetupAndShowDialog, and the placard is
    // resized there too.
    auto window = std::make_shared<NSWindow>(NSMakeSize(0, kZVPlacardHeight), kPopupDlgResource);
    dialog.m_pbxPlacard = std::make_shared<NSBox>(NSMakeRect(0, 0, 0, kZVPlacardHeight));
    dialog.m_pbxPlacard->setIdentifier("placard");
    dialog.m_pbxPlacard->setTitlePosition(NSNoTitle);
    dialog.m_ptxtDocNameLabel = std::make_shared<NSTextField>(NSMakeRect(5, 5, 0, 20));
    dialog.m_ptxtDocNameLabel->setIdentifier("documentName");
    dialog.m_ptxtVersion = std::make_shared<NSTextField>(NSMakeRect(0, 5, 80, 20));
    dialog.m_ptxtVersion->setIdentifier("version");
    for (auto const& text : {dialog.m_ptxtDocNameLabel, dialog.m_ptxtVersion}) {
        text->setEditable(false);
        text->setSelectable(false);
        text->setBordered(false);
        text->setDrawsBackground(false);
        dialog.m_pbxPlacard->addSubview(text);
    }
    window->contentView().addSubview(dialog.m_pbxPlacard);
    return window;
}

NSRect flipped(float x, float y, float width, float height, CGFloat contentHeight)
{
    return zvFlippedRect(NSMakeRect(x, y, width, height), contentHeight);
}

// Bundle images are named with their file name in the dialog records.
std::shared_ptr<NSImage> bundleImage(std::string name)
{
    std::string const suffix = ".png";
    // Only a trailing .png is stripped, and only when something is left. "logo.png" becomes
    // "logo", while ".png" alone is kept and looked up under that name; an empty name gives null.
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        name.resize(name.size() - suffix.size());
    }
    return name.empty() ? nullptr : NSImage::imageNamed(name);
}

// The label the server placed just right of a check box, on its row: the
// box's title, shown as the box's own so that its access key and a click
// on the text reach the box. Null when none stands there.
ZVLableT const* titleOf(ZVCheckBoxT const& box, std::vector<ZVLableT> const& labels)
{
    constexpr float kTitleGap = 12;
    for (ZVLableT const& label : labels) {
        // Rows overlap when each one starts before the other ends. Example: a box at x 20, y 50,
        // 18 wide and 18 high, and a label at x 40, y 52, 16 high. They share a row (52 < 68 and
        // 50 < 68), and the label is beside the box because 40 lies between 36 and 50.
        bool const sameRow = label.y < box.y + box.height && box.y < label.y + label.height;
        bool const beside = label.x >= box.x + box.width - 2 && label.x <= box.x + box.width + kTitleGap;
        // A named label shows a value and is never taken as a title; the first matching label in
        // order wins.
        if (label.name.empty() && !label.text.empty() && sameRow && beside) {
            return &label;
        }
    }
    return nullptr;
}

// The labels that are check boxes' titles.
std::set<ZVLableT const*> checkBoxTitles(ZVDialogData const& data)
{
    std::set<ZVLableT const*> titles;
    for (ZVFeatureT const& feature : data.features) {
        for (ZVCheckBoxT const& check : feature.checkBoxes) {
            // A box with no title adds null, which never equals a label's address.
            titles.insert(titleOf(check, data.labels));
        }
    }
    return titles;
}

std::shared_ptr<NSTextField> makeLabelField(NSRect frame)
{
    auto label = std::make_shared<NSTextField>(frame);
    label->setEditable(false);
    label->setSelectable(false);
    label->setBordered(false);
    label->setDrawsBackground(false);
    return label;
}

} // namespace

ZVPopupDlg::ZVPopupDlg() : NSWindowController(kPopupDlgResource)
{
    static bool const registered = (zvRegisterWindowResource(kPopupDlgResource, buildPopupWindow), true);
    (void)registered;
}

ZVPopupDlg::~ZVPopupDlg()
{
    if (isWindowLoaded()) {
        window()->setDelegate(nullptr);
    }
}

NSModalResponse ZVPopupDlg::zvRunModalDlg(ZVPrintJobDialogsIf& model)
{
    m_pPrintJobDlg = &model;
    if (zvSetupAndShowDialog(&model) != 0) {
        return -1;
    }
    m_bModal = true;
    // If zvWithdraw came before the run could start, no run starts and the result is an abort.
    NSModalResponse const code = m_withdrawn ? NSModalResponseAbort : NSApp->runModalForWindow(*window());
    // Whatever a handler still inside the run stopped it with.
    return m_withdrawn ? NSModalResponseAbort : code;
}

void ZVPopupDlg::zvWithdraw()
{
    m_withdrawn = true;
    if (isWindowLoaded()) {
        window()->close();
    }
}

int ZVPopupDlg::zvRunNonModalDlg(ZVPrintJobDialogsIf& model)
{
    // The key tags the commands that zvPostCommands queues. This path does not set m_pPrintJobDlg,
    // and buttonOK and windowWillClose test that pointer to tell a preview from a prompt.
    m_ulJobKey = model.zvGetJobKey();
    return zvSetupAndShowDialog(&model);
}

void ZVPopupDlg::zvUpdateDialog(ZVPrintJobDialogsIf& model)
{
    // Only labels flagged as changed are copied, and the flag is cleared on the model's own data
    // so the next update skips them. A changed label with no field in the map is cleared but not
    // shown.
    for (ZVLableT& label : model.zvGetDialogData().labels) {
        if (!label.changed) {
            continue;
        }
        label.changed = false;
        auto const found = m_mapNSLabels.find(label.name);
        if (found != m_mapNSLabels.end()) {
            found->second.field->setStringValue(label.text);
        }
    }
    // A new cost text may now enable OK.
    zvProcessRequiredFields(true);
}

int ZVPopupDlg::zvSetupAndShowDialog(ZVPrintJobDialogsIf* model)
{
    // The window is loaded only once there is a model.
    NSWindow* const shown = model == nullptr ? nullptr : window();
    if (shown == nullptr) {
        NSLog("ZVPopupDlg::zvSetupAndShowDialog: pPrintJobDlg is NULL.");
        return -1;
    }
    ZVDialogData const& data = model->zvGetDialogData();
    shown->setDelegate(this);
    shown->setTitle(data.title);
    // The placard sits at the bottom under the server's layout, so the content height adds the
    // placard's height to the layout's.
    CGFloat const height = data.height + m_pbxPlacard->frame().size.height;
    shown->setContentSize(NSMakeSize(data.width, height));
    for (ZVBoxT const& box : data.boxes) {
        zvAddBox(box, height);
    }
    for (ZVButtonT const& button : data.buttons) {
        zvAddButton(button, height);
    }
    std::set<ZVLableT const*> const titles = checkBoxTitles(data);
    for (ZVLableT const& label : data.labels) {
        // Labels taken as check-box titles are not drawn on their own; the boxes show them as
        // their titles.
        if (!titles.contains(&label)) {
            zvCreateLable(label, height);
        }
    }
    for (ZVFeatureT const& feature : data.features) {
        zvAddFeature(feature, data.labels, height);
    }
    // The server places its labels for the lengths of its own words; they
    // grow to the user's language, and the logo strip and the placard span
    // the window that leaves.
    CGFloat const width = data.width + zvMakeRoomForTexts(shown->contentView());
    // The height stays the same; only the width grows by what the texts needed.
    shown->setContentSize(NSMakeSize(width, height));
    // Logos are placed after the resize because each strip spans the final width.
    for (ZVLogoT const& logo : data.logos) {
        zvCreateLogo(logo, height);
    }
    m_pbxPlacard->setFrame(NSMakeRect(0, 0, width, kZVPlacardHeight));
    m_ptxtDocNameLabel->setFrame(NSMakeRect(5, 5, width - 95, 20));
    m_ptxtVersion->setFrame(NSMakeRect(width - 85, 5, 80, 20));
    zvSetTextFieldText(m_ptxtDocNameLabel.get(), data.documentName, kCFStringEncodingUTF8);
    zvSetTextFieldText(m_ptxtVersion.get(), data.version, kCFStringEncodingUTF8);
    zvProcessRequiredFields(true);
    shown->center();
    shown->makeKeyAndOrderFront();
    return 0;
}

void ZVPopupDlg::zvAddControl(std::shared_ptr<NSView> view)
{
    window()->contentView().addSubview(std::move(view));
}

void ZVPopupDlg::zvAddBox(ZVBoxT const& record, CGFloat height)
{
    auto box = std::make_shared<NSBox>(flipped(record.x, record.y, record.width, record.height, height));
    box->setTitle(record.title);
    box->setTitlePosition(record.title.empty() ? NSNoTitle : NSAtTop);
    zvAddControl(box);
}

void ZVPopupDlg::zvAddButton(ZVButtonT const& record, CGFloat height)
{
    // Buttons have a fixed height, centred in the server's box and flipped, and the offset moves
    // them up. Example: content height 300, record y 100, height 40, offset 0 gives 300 - (100 +
    // 4) - 32 = 164.
    CGFloat const y = height - (record.y + (record.height - kButtonHeight) / 2) - kButtonHeight + record.verticalOffset;
    auto button = std::make_shared<NSButton>(NSMakeRect(record.x, y, record.width, kButtonHeight));
    button->setTitle(record.text);
    button->setTag(record.tag);
    button->setIdentifier(record.name);
    button->setButtonType(NSButtonTypeMomentaryPushIn);
    button->setBezelStyle(record.bezel == kZVBezelSquare ? NSBezelStyleRegularSquare : NSBezelStyleRounded);
    if (!record.imageName.empty()) {
        button->setImage(bundleImage(record.imageName));
    }
    switch (record.kind) {
    case kZVButtonOK:
        button->setAction([this](NSControl&) { buttonOK(); });
        // Return presses OK, and Escape presses Cancel.
        button->setKeyEquivalent(kZVKeyReturn);
        m_pbtnOK = button;
        break;
    case kZVButtonCancel:
        button->setAction([this](NSControl&) { buttonCancel(); });
        button->setKeyEquivalent(kZVKeyEscape);
        break;
    case kZVButtonBCSearch:
        button->setAction([this](NSControl&) { buttonBCSearch(); });
        break;
    default:
        button->setAction([this](NSControl& sender) { buttonPressed(sender); });
        // Only these other buttons are found by tag in buttonPressed; a repeated tag keeps the
        // last record.
        m_mapNSButtons[record.tag] = ZVNSButtonT{record.tag, record.name};
    }
    zvAddControl(button);
}

void ZVPopupDlg::zvCreateLable(ZVLableT const& record, CGFloat height)
{
    auto label = makeLabelField(flipped(record.x, record.y, record.width, record.height, height));
    if (!record.text.empty()) {
        label->setStringValue(record.text);
    }
    label->setIdentifier(record.name);
    // A named label shows a value (the cost, the balance) that the user
    // reads, never edits: it is drawn as text, not in a disabled grey.
    zvEnableTextLable(label.get(), record.enabled || !record.name.empty());
    // emplace keeps the first label of each name, so of several unnamed labels only the first is
    // in the map.
    m_mapNSLabels.emplace(record.name, ZVNSLableT{label, record.name});
    zvAddControl(label);
}

void ZVPopupDlg::zvCreateLogo(ZVLogoT const& record, CGFloat height)
{
    // The strip is inset by record.x on both sides of the window's width.
    CGFloat const stripWidth = window()->contentSize().width - 2 * record.x;
    auto strip =
        std::make_shared<NSView>(NSMakeRect(record.x, height - record.y - record.height, stripWidth, record.height));
    auto background = std::make_shared<NSImageView>(NSMakeRect(0, 0, stripWidth, record.height));
    background->setImage(bundleImage(record.backgroundImage));
    background->setImageScaling(NSImageScaleNone);
    background->setImageAlignment(NSImageAlignTopLeft);
    strip->addSubview(background);
    std::shared_ptr<NSImage> logo;
    if (!record.customLogoPath.empty()) {
        logo = NSImage::imageWithContentsOfFile(record.customLogoPath);
    }
    // A custom logo that loads replaces the bundle logo and drops the caption; a missing or
    // unreadable file falls back to the bundle image.
    bool const bundleLogo = logo == nullptr;
    if (bundleLogo) {
        logo = bundleImage(record.logoImage);
    }
    float imageHeight = 0;
    float imageWidth = 0;
    // The sizes come back height first, then width.
    zvGetImageSize(logo.get(), imageHeight, imageWidth);
    auto logoView =
        std::make_shared<NSImageView>(NSMakeRect(10, (record.height - imageHeight) / 2, imageWidth, imageHeight));
    logoView->setImage(logo);
    strip->addSubview(logoView);
    if (bundleLogo) {
        auto caption =
            makeLabelField(NSMakeRect(imageWidth + 20, (record.height - 20) / 2, stripWidth - imageWidth - 30, 20));
        caption->setStringValue(record.caption);
        caption->setTextColor(NSColor::whiteColor());
        strip->addSubview(caption);
    }
    zvAddControl(strip);
}

void ZVPopupDlg::zvAddFeature(ZVFeatureT const& feature, std::vector<ZVLableT> const& labels, CGFloat height)
{
    ZVNSFeatureT controls{feature.name, {}, {}, {}};
    // Any feature of this name in the dialog arms the reset handling in buttonPressed.
    m_hasRenameFeature = m_hasRenameFeature || feature.name == "feature_renameprint";
    for (ZVEditTextT const& record : feature.editTexts) {
        NSRect const frame = flipped(record.x, record.y, record.width, record.height, height);
        std::shared_ptr<NSTextField> field =
            record.secure ? std::make_shared<NSSecureTextField>(frame) : std::make_shared<NSTextField>(frame);
        field->setStringValue(record.text);
        zvEnableTextField(field.get(), record.editable);
        field->setDelegate(record.required ? this : nullptr);
        field->setTag(record.tag);
        field->setIdentifier(record.name);
        // The initial text is kept as the default that zvSetTextFieldValue restores when given
        // null.
        controls.textFields.push_back({field, record.required, record.name, record.text});
        zvAddControl(field);
    }
    for (ZVComboBoxT const& record : feature.comboBoxes) {
        auto combo = std::make_shared<NSComboBox>(flipped(record.x, record.y, record.width, record.height, height));
        combo->setStringValue(record.text);
        combo->addItemsWithObjectValues(record.items);
        combo->setEnabled(record.editable);
        combo->setDelegate(record.required ? this : nullptr);
        combo->setTag(record.tag);
        combo->setIdentifier(record.name);
        controls.comboBoxes.push_back({combo, record.required, record.name, record.items});
        zvAddControl(combo);
    }
    for (ZVCheckBoxT const& record : feature.checkBoxes) {
        auto check = std::make_shared<NSButton>(flipped(record.x, record.y, record.width, record.height, height));
        if (ZVLableT const* title = titleOf(record, labels)) {
            check->setTitle(title->text);
            // The box is widened to reach the title's right edge and made as tall as the taller of
            // the two. Example: a box at x 20 and a title at x 40, 100 wide, give a width of 120.
            check->setFrame(flipped(record.x, record.y, title->x + title->width - record.x,
                                    std::max(record.height, title->height), height));
        }
        check->setButtonType(NSButtonTypeSwitch);
        check->setIntegerValue(record.state);
        check->setEnabled(record.editable);
        check->setIdentifier(record.name);
        controls.checkBoxes.push_back({check, record.name});
        zvAddControl(check);
    }
    m_vecNSFeatures.push_back(std::move(controls));
}

bool ZVPopupDlg::zvFeatureFilled(ZVNSFeatureT const& feature, bool textMode) const
{
    for (ZVNSTextFieldT const& text : feature.textFields) {
        if (text.required && text.field->stringValue().empty()) {
            return false;
        }
    }
    for (ZVNSComboBoxT const& combo : feature.comboBoxes) {
        // In text mode a combo counts as filled by any typed text; otherwise an item must be
        // picked, and an index below 0 means none.
        bool const empty = textMode ? combo.comboBox->stringValue().empty() : combo.comboBox->indexOfSelectedItem() < 0;
        if (combo.required && empty) {
            return false;
        }
    }
    return true;
}

void ZVPopupDlg::zvProcessRequiredFields(bool textMode)
{
    // With no OK button there is nothing to enable; windowWillClose resets it, so calls after a
    // close do nothing.
    if (m_pbtnOK == nullptr) {
        return;
    }
    // A cost preview offers Print only once it shows what printing costs.
    auto const cost = m_mapNSLabels.find(kCostLabel);
    // With no cost label there is no cost condition. The loop stops at the first feature that is
    // not filled.
    bool filled = cost == m_mapNSLabels.end() || !cost->second.field->stringValue().empty();
    for (auto feature = m_vecNSFeatures.begin(); filled && feature != m_vecNSFeatures.end(); ++feature) {
        filled = zvFeatureFilled(*feature, textMode);
    }
    m_pbtnOK->setEnabled(filled);
}

void ZVPopupDlg::buttonOK()
{
    // A preview has no model: it queues accept for every feature and closes at once.
    if (m_pPrintJobDlg == nullptr) {
        zvPostCommands(kZVJobCommandAccept);
        zvCloseWithCode(0);
        return;
    }
    // Features go to the model in order. One that ends processing also ends the loop, and the
    // close is then left to it.
    for (ZVNSFeatureT const& feature : m_vecNSFeatures) {
        if (!zvAcceptFeature(feature)) {
            return;
        }
    }
    zvCloseWithCode(0);
}

// False when processing ends with this feature: the window then is closed
// or stays open for another try.
bool ZVPopupDlg::zvAcceptFeature(ZVNSFeatureT const& feature)
{
    ZVFeatureAcceptData data;
    data.featureName = feature.name;
    for (ZVNSTextFieldT const& text : feature.textFields) {
        data.values[text.name] = text.field->stringValue();
    }
    for (ZVNSComboBoxT const& combo : feature.comboBoxes) {
        data.values[combo.name] = combo.comboBox->stringValue();
        data.comboItems[combo.name] = combo.comboBox->objectValues();
    }
    for (ZVNSCheckBoxT const& check : feature.checkBoxes) {
        data.values[check.name] = check.checkBox->stringValue();
    }
    // 0 means accepted, and the next feature goes on. Otherwise any message is shown first. Valid
    // data then closes the window with 0 or -1, as accepted says, and invalid data keeps the
    // window open for another try.
    int const result = m_pPrintJobDlg->HandleFeatureAccept(data);
    if (result == 0) {
        return true;
    }
    if (!data.message.empty()) {
        zvNSAlert(data.message, data.secondMessage, result);
    }
    if (data.valid) {
        zvCloseWithCode(data.accepted ? 0 : -1);
    } else {
        zvRetryFeature(feature);
    }
    return false;
}

void ZVPopupDlg::zvRetryFeature(ZVNSFeatureT const& feature)
{
    // Only two features have retry steps: a failed logon empties the secondary ID, and a failed
    // billing entry selects the code's text. Other features are left as typed.
    if (feature.name == "feature_logon") {
        for (ZVNSTextFieldT const& text : feature.textFields) {
            if (text.name == "feature_logon.secondaryID") {
                text.field->setStringValue("");
            }
        }
    } else if (feature.name == "feature_client_billing") {
        for (ZVNSComboBoxT const& combo : feature.comboBoxes) {
            if (combo.name == "feature_client_billing.ct1") {
                combo.comboBox->selectText();
            }
        }
    }
}

void ZVPopupDlg::buttonCancel()
{
    // For a prompt, cancelling is just its modal result 1; a preview also tells the job manager.
    if (!m_bModal) {
        zvPostCommands(kZVJobCommandCancel);
    }
    zvCloseWithCode(1);
}

void ZVPopupDlg::zvPostCommands(int command)
{
    ZVJobCommandQueueIf* const queue = zvGetJobCommandQueue();
    if (queue == nullptr) {
        NSLog("ZVPopupDlg: no job command queue.");
        return;
    }
    for (ZVNSFeatureT const& feature : m_vecNSFeatures) {
        // One command is queued per feature, each tagged with this preview's job key.
        queue->zvAddJobCommand(ZVJobCommand{m_ulJobKey, command, feature.name});
    }
}

void ZVPopupDlg::zvCloseWithCode(NSModalResponse code)
{
    // Its run ends with its window; a stop now could reach another run.
    if (m_withdrawn) {
        return;
    }
    // Only a modal run is stopped; the code becomes the result of runModalForWindow in
    // zvRunModalDlg.
    if (m_bModal) {
        NSApp->stopModalWithCode(code);
    }
    window()->close();
}

void ZVPopupDlg::buttonBCSearch()
{
    if (m_pPrintJobDlg == nullptr) {
        return;
    }
    ZVBCSearchDlg search;
    // 0 means the user picked an entry; it goes into the billing combo, and OK is rechecked.
    if (search.zvRunModal_BCSearch_Dlg(*m_pPrintJobDlg) == 0) {
        zvSetComboBoxValue("feature_client_billing.ct1", search.zvGetBCSelected().c_str());
        zvProcessRequiredFields(true);
    }
}

void ZVPopupDlg::buttonPressed(NSControl& sender)
{
    auto const found = m_mapNSButtons.find(sender.tag());
    // The tag is looked up among the plain buttons only. reset_btn acts only when the dialog has
    // the rename feature, and it restores the document name's default text.
    if (m_hasRenameFeature && found != m_mapNSButtons.end() && found->second.name == "reset_btn") {
        zvSetTextFieldValue("feature_renameprint.document_name", nullptr);
    }
}

void ZVPopupDlg::zvSetTextFieldValue(std::string const& name, char const* value)
{
    for (ZVNSFeatureT const& feature : m_vecNSFeatures) {
        for (ZVNSTextFieldT const& text : feature.textFields) {
            if (text.name == name) {
                // Null restores the text the field was created with.
                text.field->setStringValue(value == nullptr ? text.defaultText : value);
                text.field->selectText();
            }
        }
    }
}

void ZVPopupDlg::zvSetComboBoxValue(std::string const& name, char const* value)
{
    for (ZVNSFeatureT const& feature : m_vecNSFeatures) {
        for (ZVNSComboBoxT const& combo : feature.comboBoxes) {
            if (combo.name == name) {
                combo.comboBox->setStringValue(value == nullptr ? "" : value);
                combo.comboBox->selectText();
            }
        }
    }
}

bool ZVPopupDlg::windowShouldClose(NSWindow&)
{
    // Returning false refuses this close; buttonCancel has already queued any cancel command and
    // closed the window its own way.
    buttonCancel();
    return false;
}

void ZVPopupDlg::windowWillClose(NSWindow&)
{
    // Dropping the controls here means later calls find no OK button and no features.
    m_pbtnOK.reset();
    m_vecNSFeatures.clear();
    m_mapNSLabels.clear();
    // A preview has no model and unregisters itself here; it is freed only after its close is
    // over.
    if (m_pPrintJobDlg == nullptr) {
        zvForgetNonModalDlg(this);
    }
}
