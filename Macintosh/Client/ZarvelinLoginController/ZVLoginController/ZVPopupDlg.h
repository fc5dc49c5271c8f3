#pragma once
// The prompt window: lays out the current dialog of a job's prompt model,
// keeps OK disabled until the required fields are filled, and hands the
// user's input to the model feature by feature (modal run) or posts
// accept/cancel commands for the job (non-modal cost preview).
// Main thread only.
#include "AppKit.h"
#include "ZVPrintJobDialogsIf.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct ZVNSTextFieldT
{
    std::shared_ptr<NSTextField> field;
    bool required = false;
    std::string name;
    std::string defaultText;
};

struct ZVNSComboBoxT
{
    std::shared_ptr<NSComboBox> comboBox;
    bool required = false;
    std::string name;
    std::vector<std::string> items;
};

struct ZVNSCheckBoxT
{
    std::shared_ptr<NSButton> checkBox;
    std::string name;
};

struct ZVNSFeatureT
{
    std::string name;
    std::vector<ZVNSTextFieldT> textFields;
    std::vector<ZVNSComboBoxT> comboBoxes;
    std::vector<ZVNSCheckBoxT> checkBoxes;
};

struct ZVNSLableT
{
    std::shared_ptr<NSTextField> field;
    std::string name;
};

struct ZVNSButtonT
{
    NSInteger tag = 0;
    std::string name;
};

// Height of the placard under the dialog area.
inline constexpr CGFloat kZVPlacardHeight = 30;

class ZVPopupDlg : public NSWindowController, public NSComboBoxDelegate, public NSWindowDelegate
{
public:
    ZVPopupDlg();
    ~ZVPopupDlg() override;

    // Builds and shows the model's dialog, then runs it modally: the stop
    // code (0 OK, 1 cancelled, negative failure), -1 when it cannot be built,
    // NSModalResponseAbort once withdrawn.
    NSModalResponse zvRunModalDlg(ZVPrintJobDialogsIf& model);
    // The job no longer waits for the answer: the window closes, and the
    // modal run ends with it (after any run nested in it) without a word to
    // the model.
    void zvWithdraw();
    // Builds and shows it for the model's job and returns at once: 0, or -1.
    int zvRunNonModalDlg(ZVPrintJobDialogsIf& model);
    // The model's labels marked changed show their new text.
    void zvUpdateDialog(ZVPrintJobDialogsIf& model);
    std::uint32_t zvJobKey() const { return m_ulJobKey; }

    void zvProcessRequiredFields(bool textMode);
    void buttonOK();
    void buttonCancel();
    void buttonBCSearch();
    void buttonPressed(NSControl& sender);

    void zvSetTextFieldValue(std::string const& name, char const* value);
    void zvSetComboBoxValue(std::string const& name, char const* value);

    void controlTextDidChange(NSControl&) override { zvProcessRequiredFields(true); }
    void comboBoxSelectionDidChange(NSComboBox&) override { zvProcessRequiredFields(false); }
    // The title bar's close is the Cancel, also for a cost preview whose
    // style has no Cancel button: its held job must still be cancelled.
    bool windowShouldClose(NSWindow& window) override;
    void windowWillClose(NSWindow& window) override;

    // Outlets of the window resource.
    std::shared_ptr<NSBox> m_pbxPlacard;
    std::shared_ptr<NSTextField> m_ptxtDocNameLabel;
    std::shared_ptr<NSTextField> m_ptxtVersion;

private:
    int zvSetupAndShowDialog(ZVPrintJobDialogsIf* model);
    void zvAddBox(ZVBoxT const& box, CGFloat height);
    void zvAddButton(ZVButtonT const& record, CGFloat height);
    void zvCreateLable(ZVLableT const& record, CGFloat height);
    void zvCreateLogo(ZVLogoT const& record, CGFloat height);
    // The feature's controls; a check box takes the label of labels beside
    // it as its title.
    void zvAddFeature(ZVFeatureT const& feature, std::vector<ZVLableT> const& labels, CGFloat height);
    void zvAddControl(std::shared_ptr<NSView> view);
    bool zvAcceptFeature(ZVNSFeatureT const& feature);
    void zvRetryFeature(ZVNSFeatureT const& feature);
    void zvCloseWithCode(NSModalResponse code);
    void zvPostCommands(int command);
    bool zvFeatureFilled(ZVNSFeatureT const& feature, bool textMode) const;

    bool m_bModal = false;
    std::shared_ptr<NSButton> m_pbtnOK;
    std::vector<ZVNSFeatureT> m_vecNSFeatures;
    std::map<std::string, ZVNSLableT> m_mapNSLabels;
    std::map<NSInteger, ZVNSButtonT> m_mapNSButtons;
    ZVPrintJobDialogsIf* m_pPrintJobDlg = nullptr;
    std::uint32_t m_ulJobKey = 0;
    bool m_hasRenameFeature = false;
    bool m_withdrawn = false;
};
