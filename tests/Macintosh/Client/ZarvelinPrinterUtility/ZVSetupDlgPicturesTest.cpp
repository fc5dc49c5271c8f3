// The set-up utility's dialogs and alerts drawn by GTK under a virtual X
// server in each of the program's six languages, with its own string
// tables: each picture is kept in the build folder
// (pictures/printerutility/<language>/<window>.png) for people to look at,
// and each must show its texts whole, in glyphs a font has, and translated,
// and fit a laptop's screen at the desktop's font and at large text.
#include "GtkPictureLanguage.h"
#include "GtkPictures.h"
#include "ScopedEnv.h"
#include "SetupDlgTestSupport.h"
#include "ShippedKeys.h"
#include "TempDir.h"
#include "ZVNSUtils.h"
#include "ZVPrinterUtilityApp.h"
#include "ZVPrinterUtilityDelegate.h"
#include "ZVPrinterUtilityDialogs.h"
#include "ZVPrinterUtilityMenu.h"
#include "ZVPrivilegedStepFailure.h"
#include "ZVProductFolder.h"
#include "ZVProtocolKeys.h"
#include "ZVSetupDlgUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Language
{
    char const* locale;
    char const* folder;
    char const* serverLabel; // the routing server's label in the new-queue dialog
    char const* add;         // the new-queue dialogs' default button
    char const* save;        // the preferences' default button
    char const* refusal;     // lpadmin's line for a device URI cupsd refuses, as CUPS 2.4 says it
};

Language const kLanguages[] = {
    {.locale = "en_GB.UTF-8",
     .folder = "en",
     .serverLabel = "Routing server:",
     .add = "Add",
     .save = "Save",
     .refusal = "lpadmin: Bad device-uri \"zvpmon://[::1:9100/Etage4/lpq///false\"."},
    {.locale = "de_DE.UTF-8",
     .folder = "de",
     .serverLabel = "Routing-Server:",
     .add = "Hinzufügen",
     .save = "Speichern",
     .refusal = "lpadmin: Ungültige Geräte-URI\"zvpmon://[::1:9100/Etage4/lpq///false\"."},
    {.locale = "zh_CN.UTF-8",
     .folder = "zh-Hans",
     .serverLabel = "路由服务器：",
     .add = "添加(_A)",
     .save = "保存(_S)",
     .refusal = "lpadmin：无效的 device-uri 值“zvpmon://[::1:9100/Etage4/lpq///false”。"},
    {.locale = "fr_FR.UTF-8",
     .folder = "fr",
     .serverLabel = "Serveur de routage\u00a0:",
     .add = "Ajouter",
     .save = "Enregistrer",
     .refusal = "lpadmin\u00a0: Bad device-uri \"zvpmon://[::1:9100/Etage4/lpq///false\"."},
    {.locale = "it_IT.UTF-8",
     .folder = "it",
     .serverLabel = "Server di instradamento:",
     .add = "Aggiungi",
     .save = "Salva",
     .refusal = "lpadmin: Il device-uri \"zvpmon://[::1:9100/Etage4/lpq///false\" non è valido."},
    {.locale = "es_ES.UTF-8",
     .folder = "es",
     .serverLabel = "Servidor de enrutamiento:",
     .add = "Añadir",
     .save = "Guardar",
     .refusal = "lpadmin: device-uri \"zvpmon://[::1:9100/Etage4/lpq///false\" incorrecto."},
};

std::string const kPictures = zvtest::zvPicturesFolder(ZV_PICTURES_DIR "/printerutility/");

void press(NSWindow& window, char const* identifier)
{
    if (auto* button = dynamic_cast<NSButton*>(window.zvFindView(identifier)))
        button->performClick();
}

// A failed save's alert as the preferences dialog shows it, on a file
// system of a long mount point (or a folder mounted on its own there),
// after the run printed words.
void showSaveFailure(int helperStatus, bool folderOnly = false, std::string const& words = {})
{
    ZVAlertText const alert =
        zvPrefsSaveAlert(helperStatus, ZVMount{"/srv/workstations/shared-configuration", folderOnly}, words);
    zvNSShowAlert(alert.kind, alert.message, alert.informative);
}

void pressFirstButton(NSWindow& window)
{
    for (auto const& view : window.contentView().subviews())
        if (auto* button = dynamic_cast<NSButton*>(view.get())) {
            button->performClick();
            return;
        }
}

class ZVSetupDlgPictures : public ::testing::TestWithParam<std::tuple<Language, double>>
{
protected:
    Language const& language() const { return std::get<0>(GetParam()); }
    double textScale() const { return std::get<1>(GetParam()); }
    void SetUp() override
    {
        auto backend = zvMakeGtkBackend();
        if (backend == nullptr)
            GTEST_SKIP() << "no X display (run through tests/xvfb-run-test)";
        m_application = std::make_unique<NSApplication>(std::move(backend));
        m_textScale.emplace(textScale());
    }

    std::string capture(char const* identifier) const { return m_shots.file(std::string(identifier) + ".png"); }
    std::string kept(std::string const& name) const
    {
        return kPictures + zvtest::zvScaledFolder(language().folder, textScale()) + "/" + name + ".png";
    }

    // Keeps the modal window's picture as name, checks its texts, then
    // ends it with end.
    void captureModal(char const* identifier, std::string const& name, std::function<void(NSWindow&)> end)
    {
        zvtest::zvOnceCaptured(
            capture(identifier), [this, identifier, name](NSWindow& window) { keep(window, identifier, name); },
            std::move(end));
    }

    // Checks the texts of the window on screen and keeps its capture as name.
    void keep(NSWindow& window, char const* identifier, std::string const& name)
    {
        m_faults[name] = zvtest::zvTextFaults(window);
        for (std::string& fault : zvtest::zvLaptopScreenFaults(window))
            m_faults[name].push_back(std::move(fault));
        for (std::string& english : zvtest::zvEnglishTexts(window, untranslatedWords()))
            m_faults[name].push_back(std::move(english));
        for (std::string& developers : zvtest::zvDeveloperTexts(window))
            m_faults[name].push_back(std::move(developers));
        // A path the window names reads whole on one line, spaces and all,
        // wherever a line holds it (the keys file's path holds the folder's).
        std::string const keys = zvSharedEngineKeysPath();
        std::string const path =
            zvtest::zvFindPiece(window, keys).label != nullptr ? keys : ZVProductFolder::zvProductFolder();
        if (std::string fault = zvtest::zvPathFault(window, path); !fault.empty())
            m_faults[name].push_back(std::move(fault));
        m_titles[name] = labelOf(window, "message");
        m_labels[name] = labelOf(window, "addressLabel");
        if (auto* button = dynamic_cast<NSButton*>(window.zvFindView("ok")))
            m_defaults[name] = button->title();
        zvtest::zvKeepPicture(capture(identifier), kept(name));
        m_kept.push_back(name);
    }

    // Keeps a picture of the window with each page of its tab view shown in
    // turn ("<name>", "<name>-page2"...), then ends it with end.
    void capturePages(char const* identifier, std::string const& name, NSInteger page,
                      std::function<void(NSWindow&)> end)
    {
        std::string const picture = page == 0 ? name : name + "-page" + std::to_string(page + 1);
        captureModal(identifier, picture, [this, identifier, name, page, end](NSWindow& window) {
            auto* tabs = dynamic_cast<NSTabView*>(window.zvFindView("pages"));
            if (tabs == nullptr || page + 1 >= static_cast<NSInteger>(tabs->zvPageLabels().size())) {
                end(window);
                return;
            }
            tabs->selectTabViewItemAtIndex(page + 1);
            window.makeKeyAndOrderFront();
            capturePages(identifier, name, page + 1, end);
        });
    }

    // The English texts of both tables the program ships, and of the
    // fixture, that this language says otherwise.
    std::set<std::string> untranslatedWords() const
    {
        std::set<std::string> words;
        for (char const* table : {"ZVPrinterUtility", "ZVLoginCtrl"})
            words.merge(zvtest::zvUntranslatedWords(ZV_PRINTER_UTILITY_RESOURCES, table, language().folder));
        if (std::string(kLanguages[0].serverLabel) != language().serverLabel)
            words.insert(kLanguages[0].serverLabel);
        return words;
    }

    static std::string labelOf(NSWindow& window, char const* identifier)
    {
        auto* label = dynamic_cast<NSTextField*>(window.zvFindView(identifier));
        return label != nullptr ? label->stringValue() : std::string();
    }

    // The main window while the shared-engine keys are the ones the package
    // ships and these destinations do not authenticate: kept as name, its
    // keys notice naming the keys file, and the rest as check finds it.
    void showMainWindowWithShippedKeys(std::optional<std::vector<ZVUncheckedDestination>> const& unchecked,
                                       std::string const& name, std::function<void(NSWindow&)> const& check)
    {
        zvtest::installShippedKeys(m_tree.path());
        ASSERT_NE(zvtest::keepSharedEngineKeysNotice(), "");
        zvtest::RecordingRunner runner;
        ZVPrinterSetup setup(runner.runner(), runner.reader(), runner.reachable());
        ZVPrinterUtilityDialogs dialogs(std::make_shared<zvtest::FakeUtilityApp>(), setup);
        ZVPrinterUtilityApp app;
        AppDelegate delegate(app, dialogs);
        ZVPrinterUtilityMenu const menu(delegate, [&] { return unchecked; });
        menu.window().makeKeyAndOrderFront();
        ASSERT_TRUE(zvtest::zvTurnLoopUntilWritten(capture(ZVPrinterUtilityMenu::kWindowName)));
        keep(menu.window(), ZVPrinterUtilityMenu::kWindowName, name);
        EXPECT_NE(labelOf(menu.window(), "keysNotice").find(zvSharedEngineKeysPath()), std::string::npos);
        check(menu.window());
        menu.window().orderOut();
        expectPicturesReadWell();
    }

    void expectPicturesReadWell()
    {
        for (std::string const& name : m_kept) {
            SCOPED_TRACE(name);
            EXPECT_EQ(zvtest::zvColoursUpTo(kept(name), 17), 17u) << "a picture of more than 16 colours";
            EXPECT_EQ(m_faults[name], std::vector<std::string>{});
        }
    }

    zvtest::TempDir m_shots;
    zvtest::TempDir m_tree;
    zvtest::ScopedEnv m_snapshots{"ZV_APPKIT_SNAPSHOT_DIR", m_shots.path().c_str()};
    zvtest::ScopedEnv m_root{"ZV_ROOT", m_tree.path().c_str()};
    zvtest::ScopedEnv m_language{"LANGUAGE", language().folder};
    zvtest::ScopedEnv m_lang{"LANG", language().locale};
    std::unique_ptr<NSApplication> m_application;
    std::optional<zvtest::ZVScopedTextScale> m_textScale;
    std::map<std::string, std::vector<std::string>> m_faults;
    std::map<std::string, std::string> m_labels;
    std::map<std::string, std::string> m_titles;
    std::map<std::string, std::string> m_defaults;
    std::vector<std::string> m_kept;
};

TEST_P(ZVSetupDlgPictures, DialogsNameTheServersForAnAdministratorInTheirLanguage)
{
    zvtest::RecordingRunner runner;
    ZVPrinterSetup setup(runner.runner(), runner.reader(), runner.reachable());
    ZVPrinterUtilityDialogs dialogs(std::make_shared<zvtest::FakeUtilityApp>(), setup);
    struct Case
    {
        char const* window;
        char const* picture;
        std::function<void()> open;
    } const cases[] = {
        {"ZVNewPrinter", "new-printer", [&] { dialogs.doNewPrinterModalDlg(); }},
        {"ZVNewIPPrinter", "new-ip-printer", [&] { dialogs.doNewIPPrinterModalDlg(); }},
        {"ZVPrefsDlgX", "preferences", [&] { dialogs.doPrefsdalDlg(); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.window);
        capturePages(c.window, c.picture, 0, [](NSWindow& window) { press(window, "cancel"); });
        c.open();
    }
    dialogs.releaseDialogs();
    expectPicturesReadWell();
    EXPECT_EQ(m_labels["new-printer"], language().serverLabel);
    // The default button names what it does.
    EXPECT_EQ(m_defaults, (std::map<std::string, std::string>{{"new-ip-printer", language().add},
                                                              {"new-printer", language().add},
                                                              {"preferences", language().save},
                                                              {"preferences-page2", language().save},
                                                              {"preferences-page3", language().save}}));
}

// Save unavailable: the field at fault carries the error mark, the line
// beside Save names its tab, whole in every language, and the picture shows
// Save as it stays, unavailable.
TEST_P(ZVSetupDlgPictures, ThePreferencesSayWhySaveIsUnavailable)
{
    zvtest::RecordingRunner runner;
    ZVPrinterSetup setup(runner.runner(), runner.reader(), runner.reachable());
    ZVPrinterUtilityDialogs dialogs(std::make_shared<zvtest::FakeUtilityApp>(), setup);
    std::string hint;
    std::string mark;
    std::size_t saveRestyled = 0;
    auto const end = [&](NSWindow& window) {
        hint = dynamic_cast<NSTextField*>(window.zvFindView("saveHint"))->stringValue();
        GtkEntry* currency = GTK_ENTRY(zvGtkWidgetOfView(*window.zvFindView("currency")));
        gchar const* icon = gtk_entry_get_icon_name(currency, GTK_ENTRY_ICON_SECONDARY);
        mark = icon != nullptr ? icon : "";
        zvtest::zvLetGtkRestyle();
        saveRestyled =
            zvtest::zvPixelsDrawnOtherwiseNow(kept("preferences-save-unavailable"), zvGtkWidgetOfWindow(window),
                                              zvGtkWidgetOfView(*window.zvFindView("ok")));
        press(window, "cancel");
    };
    // Once shown, the administrator types a code that is no currency.
    zvtest::zvOnceCaptured(
        capture("ZVPrefsDlgX"), [](NSWindow&) {},
        [this, end](NSWindow& window) {
            std::filesystem::remove(capture("ZVPrefsDlgX"));
            dynamic_cast<NSTextField*>(window.zvFindView("currency"))->zvUserEdit("EURO");
            zvtest::zvLetGtkRestyle();
            window.makeKeyAndOrderFront();
            captureModal("ZVPrefsDlgX", "preferences-save-unavailable", end);
        });
    dialogs.doPrefsdalDlg();
    dialogs.releaseDialogs();
    expectPicturesReadWell();
    EXPECT_EQ(mark, "dialog-error-symbolic");
    EXPECT_NE(hint.find(zvSetupText("Prefs_TabPrompts", "Prompts")), std::string::npos) << hint;
    EXPECT_EQ(saveRestyled, 0u) << "pixels of Save drawn otherwise once GTK restyled it";
}

TEST_P(ZVSetupDlgPictures, AlertsReadWholeInTheirLanguage)
{
    zvtest::RecordingRunner runner;
    runner.systemAnswers = false;
    ZVPrinterSetup const unreachable(runner.runner(), runner.reader(), runner.reachable());
    zvtest::RecordingRunner answeringRunner;
    ZVPrinterSetup answering(answeringRunner.runner(), answeringRunner.reader(), answeringRunner.reachable());
    // How each failed add ends, with the words the printing system or the
    // helper gave.
    auto const installFailed = [&answering](int status, std::string const& said) {
        return [&answering, status, said] {
            answering.zvSetLastError(said.c_str());
            zvAlertInstallFailed(answering, status);
        };
    };
    std::string const helperRefusal = "ZarvelinSetupHelper: refused: the description is not one line of UTF-8 text of "
                                      "at most 255 bytes; nothing was changed\n";
    struct Case
    {
        char const* picture;
        std::function<void()> show;
    } const cases[] = {
        {"alert-queue-created", [] { zvConfirmQueue("Floor-2-East"); }},
        {"alert-security-environment", [] { zvAlertNoSecurityEnvironment(); }},
        {"alert-install-failed", [&unreachable] { zvAlertInstallFailed(unreachable, 256); }},
        {"alert-install-refused", installFailed(kZVSetupHelperFailed, "lpadmin: Printer drivers are deprecated.\n" +
                                                                          std::string(language().refusal) + "\n")},
        {"alert-install-helper-refused", installFailed(kZVSetupHelperRefused, helperRefusal)},
        {"alert-install-not-as-asked", installFailed(kZVSetupHelperQueueNotAsAsked, "the queue 'Etage4' is not")},
        {"alert-install-no-description", installFailed(kZVPrinterSetupNoDescription, "Can't read 'x.ppd'.")},
        {"alert-install-try-again", installFailed(-1, "can't open process")},
        {"alert-no-routing-server",
         [] {
             zvSetupFailure(
                 zvSetupText("NewPrinter_NoServer", "Could not contact the routing server\nPlease check its address."),
                 "GetPrinters failed.", 1);
         }},
        {"alert-no-mac-address",
         [] {
             zvSetupFailure(
                 zvSetupText("Prefs_NoMACAddress_Title", "Can't generate a machine ID") + "\n" +
                     zvFilledIn(zvSetupText("Prefs_NoMACAddress", "The network interface “%@” has no hardware address. "
                                                                  "Please type the DNS machine ID yourself."),
                                "enp0s31f6"),
                 "Can't get MAC address of 'enp0s31f6' interface.", 1);
         }},
        {"alert-no-printers",
         [] {
             zvSetupNote(zvSetupText("NewPrinter_NoPrinters",
                                     "No printers are defined on that routing server\nPlease try another server."));
         }},
        {"alert-save-failed", [] { showSaveFailure(kZVSetupHelperFailed); }},
        {"alert-save-not-writable", [] { showSaveFailure(kZVSetupHelperNotWritable); }},
        {"alert-save-read-only-folder-mount", [] { showSaveFailure(kZVSetupHelperNotWritable, true); }},
        {"alert-save-disk-full", [] { showSaveFailure(kZVSetupHelperNoSpace); }},
        {"alert-save-no-product-folder", [] { showSaveFailure(kZVSetupHelperNoProductFolder); }},
        {"alert-reload-failed",
         [] {
             zvNSNote(zvSetupText("Prefs_Reloaded_Title", "Preferences saved, but not yet in use"),
                      zvSetupText("Prefs_ReloadRoutingFailed", "The local print routing service did not load them. "
                                                               "Restart the computer to apply them."));
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.picture);
        captureModal("NSAlert", c.picture, pressFirstButton);
        c.show();
    }
    expectPicturesReadWell();
}

// Each way a privileged step ends before the helper runs has its own alert,
// the same for adding a queue and saving the preferences, in the user's
// language; only a failure of pkexec's that no cause names quotes its words
// (here the setup's last error).
TEST_P(ZVSetupDlgPictures, EachPrivilegedStepEndSaysItsOwnCause)
{
    zvtest::RecordingRunner runner;
    ZVPrinterSetup setup(runner.runner(), runner.reader(), runner.reachable());
    std::string const words = "Error checking for authorization org.zarvelin.setup-helper: "
                              "GDBus.Error:org.freedesktop.DBus.Error.NoReply: Did not receive a reply";
    setup.zvSetLastError(words.c_str());
    struct Case
    {
        char const* cause;
        int status;
    } const cases[] = {
        {"not-allowed", kZVSetupHelperDenied},         {"no-agent", kZVSetupHelperNoAgent},
        {"no-pkexec", kZVSetupHelperNoPkexec},         {"no-polkit", kZVSetupHelperNoPolkit},
        {"pkexec-failed", kZVSetupHelperPkexecFailed}, {"helper-not-started", kZVSetupHelperNotStarted},
    };
    std::set<std::string> titles;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.cause);
        std::string const install = std::string("alert-install-") + c.cause;
        std::string const save = std::string("alert-save-") + c.cause;
        captureModal("NSAlert", install, pressFirstButton);
        zvAlertInstallFailed(setup, c.status);
        captureModal("NSAlert", save, pressFirstButton);
        showSaveFailure(c.status, false, words);
        EXPECT_EQ(m_titles[install], m_titles[save]);
        titles.insert(m_titles[install]);
    }
    expectPicturesReadWell();
    EXPECT_EQ(titles.size(), std::size(cases)) << "a cause told as another";
}

// The main window as an administrator finds it while the shared-engine
// keys are the ones the package ships: the notice whole over the commands,
// in the window's language.
TEST_P(ZVSetupDlgPictures, TheMainWindowWarnsOfTheShippedKeys)
{
    // Every destination of the printing system authenticates.
    showMainWindowWithShippedKeys(std::vector<ZVUncheckedDestination>{}, "main-keys-notice", [](NSWindow&) {});
}

// The main window when cupsd did not answer which destinations check who
// prints: its notice under the keys notice, the commands beside both.
TEST_P(ZVSetupDlgPictures, TheMainWindowSaysItCouldNotAskTheQueues)
{
    showMainWindowWithShippedKeys(std::nullopt, "main-unasked-notice", [](NSWindow& window) {
        EXPECT_NE(labelOf(window, "unaskedNotice").find("systemctl"), std::string::npos);
    });
}

// The main window at its tallest: the keys notice over the notice of
// destinations that do not authenticate, three named by their commands
// and the rest counted, both whole over the commands.
TEST_P(ZVSetupDlgPictures, TheMainWindowNamesTheQueuesThatDoNotAuthenticate)
{
    std::vector<ZVUncheckedDestination> unchecked;
    for (char const* name : {"Floor3_east", "Floor3_west", "Team_class", "Reception", "Plotter_A0", "Lab_2", "Lab_3"})
        unchecked.push_back({name, "default"});
    showMainWindowWithShippedKeys(unchecked, "main-unchecked-notice", [](NSWindow& window) {
        std::string const text = labelOf(window, "uncheckedNotice");
        EXPECT_NE(text.find("Team_class"), std::string::npos) << text;
        EXPECT_EQ(text.find("Reception"), std::string::npos) << text;
    });
}

// A destination's name is one unit: a long one with hyphens of its own
// (cupsd allows 127 characters) reads on one line of its command under
// the keys notice, the buttons beside both where the column there holds
// it, else under them. At large text a laptop's screen has no room for
// either: the window under the buttons would be taller than the screen,
// and the longer name is wider than it. The name then breaks where it
// must, never after a hyphen of its own, which would read as one a line
// break added.
TEST_P(ZVSetupDlgPictures, TheMainWindowKeepsALongQueueNameOnOneLine)
{
    struct Case
    {
        char const* picture;
        std::string name;
    } const cases[] = {
        {"main-long-name-notice",
         "Atelier-3e-etage-couleur-A3-recto-verso-agrafage-perforation-bac-grande-capacite-01"},
        {"main-longest-name-notice", "MAIN-BUILDING-WEST-WING-FLOOR-3-COLOUR-LASER-A3-DUPLEX-RECTO-VERSO-STAPLE-PUNCH-"
                                     "BOOKLET-HIGH-CAPACITY-TRAY-02-SECURE-RELEASE"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ZVUncheckedDestination> const unchecked{{c.name, "default"}};
        showMainWindowWithShippedKeys(unchecked, c.picture, [this, &c](NSWindow& window) {
            if (textScale() == 1.0) {
                EXPECT_EQ(zvtest::zvPieceFault(window, c.name), "");
            }
            EXPECT_EQ(zvtest::zvHyphenBreakFault(window, c.name), "");
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ZVSetupDlgPictures,
                         ::testing::Combine(::testing::ValuesIn(kLanguages),
                                            ::testing::ValuesIn(zvtest::kZVTextScales)),
                         [](::testing::TestParamInfo<std::tuple<Language, double>> const& info) {
                             return zvtest::zvScaledTestName(std::get<0>(info.param).folder, std::get<1>(info.param));
                         });

} // namespace

// The program's resources as the build lays them out beside it; the main
// bundle is made on first use, after this.
int main(int argc, char** argv)
{
    setenv("ZV_BUNDLE_RESOURCES", ZV_PRINTER_UTILITY_RESOURCES, 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
