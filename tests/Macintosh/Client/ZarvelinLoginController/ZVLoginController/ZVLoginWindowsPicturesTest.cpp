// Every window of the login controller drawn by GTK under a virtual X
// server in each of the application's six languages, with its own string
// tables and images: each picture is kept in the build folder
// (pictures/loginctrl/<language>/<window>.png) for people to look at, and
// each must show its texts whole, in glyphs a font has, and translated, and
// fit a laptop's screen at the desktop's font and at large text.
#include "AppDelegate.h"
#include "ChildProcess.h"
#include "FakePromptModel.h"
#include "GtkPictureLanguage.h"
#include "GtkPictures.h"
#include "JobProperties/ZVJobProperties.h"
#include "PromptFixtures.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVAccountingCertificates.h"
#include "ZVBCSearchDlg.h"
#include "ZVCacheFolderError.h"
#include "ZVDialogLaunchers.h"
#include "ZVLoginControllerApp.h"
#include "ZVMessageDlg.h"
#include "ZVPipe_Job.h"
#include "ZVPrintJob.h"
#include "ZVPromptWindows.h"
#include "ZVStringUtil.h"
#include "ZVXML_Parser.h"
#include "zvCFStringUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// One language's row: the locale for LANG, the folder name used for LANGUAGE and the picture path,
// and the texts a server sends in that language. The two long texts test wrapping in tables and
// messages.
struct Language
{
    char const* locale;
    char const* folder;
    // What the accounting server sends in that language.
    char const* signInTitle;
    char const* boxTitle;
    char const* userLabel;
    char const* passwordLabel;
    char const* okText;
    char const* cancelText;
    char const* costLabel;
    char const* balanceLabel;
    char const* printText;
    char const* billableLabel;
    // Long enough to need more than one line in the search table's description column.
    char const* longDescription;
    // Serves both as a server message and as a description in the search test. Its length forces
    // wrapping and, repeated, scrolling.
    char const* longMessage;
};

// English must stay first, because untranslatedWords compares every other row with kLanguages[0]
// field by field.
Language const kLanguages[] = {
    {.locale = "en_GB.UTF-8",
     .folder = "en",
     .signInTitle = "Sign in to print",
     .boxTitle = "Identification",
     .userLabel = "User ID",
     .passwordLabel = "Password",
     .okText = "OK",
     .cancelText = "Cancel",
     .costLabel = "Job cost:",
     .balanceLabel = "Balance:",
     .printText = "Print",
     .billableLabel = "Billable",
     .longDescription = "Marketing department, spring campaign for the northern region including print and mail",
     .longMessage = "Your print job \"Quarterly report.pdf\" was released at printer Floor-2-East. Please collect it "
                    "within the next 30 minutes, after which it is deleted from the queue."},
    {.locale = "de_DE.UTF-8",
     .folder = "de",
     .signInTitle = "Zum Drucken anmelden",
     .boxTitle = "Anmeldung",
     .userLabel = "Benutzerkennung",
     .passwordLabel = "Passwort",
     .okText = "OK",
     .cancelText = "Abbrechen",
     .costLabel = "Druckkosten:",
     .balanceLabel = "Guthaben:",
     .printText = "Drucken",
     .billableLabel = "Abrechenbar",
     .longDescription = "Marketingabteilung, Frühjahrskampagne für die Nordregion einschließlich Druck und Versand",
     .longMessage = "Ihr Druckauftrag „Quartalsbericht.pdf“ wurde am Drucker Etage-2-Ost freigegeben. Bitte holen "
                    "Sie ihn innerhalb von 30 Minuten ab, danach wird er aus der Warteschlange gelöscht."},
    {.locale = "zh_CN.UTF-8",
     .folder = "zh-Hans",
     .signInTitle = "登录以打印",
     .boxTitle = "身份验证",
     .userLabel = "用户名",
     .passwordLabel = "密码",
     .okText = "确定",
     .cancelText = "取消",
     .costLabel = "打印费用：",
     .balanceLabel = "余额：",
     .printText = "打印",
     .billableLabel = "可计费",
     .longDescription = "市场部北方地区春季推广活动，包括印刷品制作、邮寄以及相关的设计与排版费用",
     .longMessage =
         "您的打印作业“季度报告.pdf”已在打印机“二楼东侧”释放。请在三十分钟内取件，逾期后该作业将从打印队列中删除。"},
    {.locale = "fr_FR.UTF-8",
     .folder = "fr",
     .signInTitle = "Connectez-vous pour imprimer",
     .boxTitle = "Identification",
     .userLabel = "Identifiant",
     .passwordLabel = "Mot de passe",
     .okText = "OK",
     .cancelText = "Annuler",
     .costLabel = "Coût de l’impression :",
     .balanceLabel = "Solde :",
     .printText = "Imprimer",
     .billableLabel = "Facturable au client",
     .longDescription =
         "Service marketing, campagne de printemps pour la région Nord, impression et envoi postal compris",
     .longMessage = "Votre travail d’impression « Rapport trimestriel.pdf » a été libéré sur l’imprimante Étage-2-Est. "
                    "Veuillez le récupérer dans les 30 minutes ; passé ce délai, il sera supprimé de la file "
                    "d’attente."},
    {.locale = "it_IT.UTF-8",
     .folder = "it",
     .signInTitle = "Accedi per stampare",
     .boxTitle = "Identificazione",
     .userLabel = "ID utente",
     .passwordLabel = "Password",
     .okText = "OK",
     .cancelText = "Annulla",
     .costLabel = "Costo della stampa:",
     .balanceLabel = "Credito residuo:",
     .printText = "Stampa",
     .billableLabel = "Da addebitare al cliente",
     .longDescription = "Reparto marketing, campagna di primavera per la regione settentrionale, comprese stampa e "
                        "spedizione",
     .longMessage = "Il lavoro di stampa «Relazione trimestrale.pdf» è stato rilasciato sulla stampante Piano-2-Est. "
                    "Ritiralo entro 30 minuti, dopodiché verrà eliminato dalla coda di stampa."},
    {.locale = "es_ES.UTF-8",
     .folder = "es",
     .signInTitle = "Inicie sesión para imprimir",
     .boxTitle = "Identificación",
     .userLabel = "ID de usuario",
     .passwordLabel = "Contraseña",
     .okText = "Aceptar",
     .cancelText = "Cancelar",
     .costLabel = "Coste de la impresión:",
     .balanceLabel = "Saldo disponible:",
     .printText = "Imprimir",
     .billableLabel = "Facturable al cliente",
     .longDescription = "Departamento de marketing, campaña de primavera para la región norte, incluidos impresión y "
                        "envío postal",
     .longMessage = "Su trabajo de impresión «Informe trimestral.pdf» se ha liberado en la impresora Planta-2-Este. "
                    "Recójalo en los próximos 30 minutos; después se eliminará de la cola de impresión."},
};

// Root of the kept pictures. kept() adds the language and scale folder, then the picture's name.
std::string const kPictures = zvtest::zvPicturesFolder(ZV_PICTURES_DIR "/loginctrl/");
// A server certificate's SHA-256 fingerprint as the alerts show one.
constexpr char kFingerprint[] = "90815CD2237E6889A49DD596FE554E2B7F2E2E3756D7AF1F5644B5EA458248B5";

// The sign-in prompt as the accounting server lays it out, with the logo
// strip over it.
ZVDialogData signInDialog(Language const& language, std::string const& customLogo = {})
{
    // Starts from the 300x200 login fixture and moves every control down by 60 points, making room
    // for the 60-point logo strip on top. The window becomes 200 + 60 = 260 points high.
    ZVDialogData data = zvtest::loginDialog();
    data.title = language.signInTitle;
    data.height += 60;
    for (ZVBoxT& box : data.boxes) {
        box.y += 60;
        box.title = language.boxTitle;
    }
    for (ZVButtonT& button : data.buttons) {
        button.y += 60;
        // The fixture has only OK and Cancel, so every button that isn't OK gets the Cancel text.
        button.text = button.kind == kZVButtonOK ? language.okText : language.cancelText;
    }
    // Labels 0 and 1 are User ID and Password, in the fixture's order.
    data.labels[0].text = language.userLabel;
    data.labels[1].text = language.passwordLabel;
    for (ZVLableT& label : data.labels)
        label.y += 60;
    for (ZVEditTextT& field : data.features[0].editTexts)
        field.y += 60;
    ZVLogoT logo;
    logo.height = 60;
    // The strip spans the full dialog width, 300 points.
    logo.width = static_cast<float>(data.width);
    logo.backgroundImage = "PrintoraBackground.png";
    logo.logoImage = "PrintoraLogo.png";
    logo.caption = "Printora";
    // Empty unless a test passes the path of a logo file it wrote.
    logo.customLogoPath = customLogo;
    data.logos = {logo};
    return data;
}

// A logo as an accounting server sends one: 120 x 40, red, with a white band.
void writeServerLogo(std::string const& path)
{
    // Draws with Cairo on a 120x40 ARGB surface: red paint over the whole surface, then a white
    // 100x8 band at (10, 16). The context is destroyed before the PNG is written, and the surface
    // after.
    cairo_surface_t* const surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 40);
    cairo_t* const cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.75, 0.1, 0.1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 10, 16, 100, 8);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

// The billing-code prompt with its labels: the code's named as the
// application names it, the check box as the server does.
ZVDialogData billingDialog(Language const& language)
{
    // Adds the two captions the fixture lacks. "Billing Code" at x 10, width 85, ends at 95, left
    // of the combo box at 100. The billable label at x 125 sits right of the check box, which ends
    // at 100 + 20 = 120.
    ZVDialogData data = zvtest::billingDialog();
    data.buttons[0].text = language.okText;
    data.labels.push_back(
        {.x = 10, .y = 20, .height = 20, .width = 85, .text = zvLoginCtrlText("BillingCode", "Billing Code")});
    data.labels.push_back({.x = 125, .y = 50, .height = 20, .width = 150, .text = language.billableLabel});
    return data;
}

ZVDialogData costDialog(Language const& language)
{
    // The fixture's two value labels stay first. The captions are appended as labels 2 and 3, at x
    // 20 and width 100.
    ZVDialogData data = zvtest::costPreviewDialog();
    data.buttons[0].text = language.printText;
    data.buttons[1].text = language.cancelText;
    data.labels.push_back({.x = 20, .y = 20, .height = 20, .width = 100, .text = language.costLabel});
    data.labels.push_back({.x = 20, .y = 45, .height = 20, .width = 100, .text = language.balanceLabel});
    // Moves value labels 0 and 1 right to x 130 with width 150, so they sit beside their captions,
    // which end at 120.
    for (std::size_t value = 0; value < 2; ++value) {
        data.labels[value].x = 130;
        data.labels[value].width = 150;
    }
    return data;
}

// An amount as the cost preview writes it for the user (no units from the
// server: the user's own currency), with the user's locale made in the
// scratch folder so that the machine need not have it.
std::string userAmount(zvtest::TempDir const& scratch, std::string const& locale, std::string const& amount)
{
    // Compiles the locale into the scratch folder only when it isn't there yet, so later amounts
    // in the same test reuse it.
    if (!std::filesystem::exists(scratch.file(locale)))
        zvtest::runChild("localedef",
                         {"localedef", "-i", locale.substr(0, locale.find('.')), "-f", "UTF-8", scratch.file(locale)});
    // LOCPATH points the C library at the compiled locale while this function formats the amount.
    zvtest::ScopedEnv const path("LOCPATH", scratch.path().c_str());
    // Wraps the amount in a JobInformation document with both determined flags set to 1. For
    // example, the test passes "<JobCost>12.5</JobCost>".
    std::string const fields = "<JobInformation><JobCostDetermined>1</JobCostDetermined>"
                               "<AccountBalanceDetermined>1</AccountBalanceDetermined>" +
                               amount + "</JobInformation>";
    zvCFRef const document(
        zvCFAssume, ZVXML_Parser::createDictionaryForXMLData(reinterpret_cast<unsigned char const*>(fields.data()),
                                                             static_cast<long>(fields.size())));
    ZVJobProperties const properties(
        static_cast<CFDictionaryRef>(CFDictionaryGetValue(document.get(), CFSTR("JobInformation"))));
    // The amount's element picks the text: one starting "<JobCost>" gives the cost text, anything
    // else the balance text.
    zvCFRef const text(zvCFAssume, amount.starts_with("<JobCost>") ? properties.CreateCostText(nullptr, 2)
                                                                   : properties.CreateBalanceText(nullptr, 2));
    // Converted to UTF-8 so tests compare it with a label's std::string.
    return zvUTF8Text(text.get());
}

// An in-memory message store for the message window. Messages are appended, counted, read by index
// and cleared.
struct FakeMessages : ZVMessageClientIf
{
    std::vector<std::string> messages;
    void zvAddMsg(char const* text, long length) override { messages.emplace_back(text, length); }
    int zvGetMsgCount() override { return static_cast<int>(messages.size()); }
    // A negative index or one past the end returns false and leaves text unchanged.
    bool zvGetMsgAtIndex(int index, std::string& text) override
    {
        if (index < 0 || index >= zvGetMsgCount())
            return false;
        text = messages[static_cast<std::size_t>(index)];
        return true;
    }
    void zvClearMsgs() override { messages.clear(); }
};

// Clicks the first button among the content view's direct subviews, in subview order. It does
// nothing when there is none.
void pressFirstButton(NSWindow& window)
{
    for (auto const& view : window.contentView().subviews())
        if (auto* button = dynamic_cast<NSButton*>(view.get())) {
            button->performClick();
            return;
        }
}

// Clicks the named view only if it is a button. A missing view or another kind of view is ignored.
void press(NSWindow& window, char const* identifier)
{
    if (auto* button = dynamic_cast<NSButton*>(window.zvFindView(identifier)))
        button->performClick();
}

// Returns "(none)" when there is no text field of that name, so a mismatch shows in the failure
// message instead of stopping the test.
std::string labelText(NSWindow& window, char const* identifier)
{
    auto* field = dynamic_cast<NSTextField*>(window.zvFindView(identifier));
    return field != nullptr ? field->stringValue() : std::string("(none)");
}

// Parameterised by a language and a text scale. Each test draws real windows through the GTK
// backend, with LANGUAGE and LANG set for that language and snapshots written to a temporary
// folder.
class ZVLoginWindowsPictures : public ::testing::TestWithParam<std::tuple<Language, double>>
{
protected:
    Language const& language() const { return std::get<0>(GetParam()); }
    double textScale() const { return std::get<1>(GetParam()); }
    void SetUp() override
    {
        // Without an X display the backend is null, and each test of the suite is skipped.
        m_backend = zvMakeGtkBackend();
        if (m_backend == nullptr)
            GTEST_SKIP() << "no X display (run through tests/xvfb-run-test)";
        // The application takes ownership of the backend, and m_backend is empty from here on.
        m_application = std::make_unique<NSApplication>(std::move(m_backend));
        // The text scale is set only after the application exists, and it lasts until the fixture
        // is destroyed.
        m_textScale.emplace(textScale());
    }

    void TearDown() override
    {
        // Closes leftover non-modal windows and ends the message window before the application
        // they belong to is destroyed.
        zvCloseNonModalDlgs();
        ZVMessageDlgLauncher::zvTerminate();
        m_application.reset();
    }

    // The path where the backend writes the snapshot of the window with this identifier: the
    // temporary folder that ZV_APPKIT_SNAPSHOT_DIR points at.
    std::string capture(char const* identifier) const { return m_shots.file(std::string(identifier) + ".png"); }
    std::string kept(char const* name) const
    {
        return kPictures + zvtest::zvScaledFolder(language().folder, textScale()) + "/" + name + ".png";
    }

    // The modal window's picture is kept as name and its texts checked;
    // then end closes it.
    std::function<void(NSWindow&)> keep(char const* identifier, char const* name)
    {
        // identifier and name are kept as pointers in the callback, so they must outlive it. Every
        // caller passes string literals.
        return [this, identifier, name](NSWindow& window) { keepShown(window, identifier, name); };
    }

    void keepShown(NSWindow& window, char const* identifier, char const* name)
    {
        // Assigning, not appending, replaces any faults kept earlier under the same name. The
        // checks after it append to this list, and expectPicturesReadWell reports them all at the
        // end.
        m_faults[name] = zvtest::zvTextFaults(window);
        for (std::string& fault : zvtest::zvLaptopScreenFaults(window))
            m_faults[name].push_back(std::move(fault));
        for (std::string& english : zvtest::zvEnglishTexts(window, untranslatedWords()))
            m_faults[name].push_back(std::move(english));
        for (std::string& developers : zvtest::zvDeveloperTexts(window))
            m_faults[name].push_back(std::move(developers));
        // Copies the captured snapshot into the kept-pictures folder and remembers the name for
        // the final checks.
        zvtest::zvKeepPicture(capture(identifier), kept(name));
        m_kept.push_back(name);
    }

    // The English table's and fixture's texts this language says otherwise.
    std::set<std::string> untranslatedWords() const
    {
        // Starts from zvUntranslatedWords for this language's folder. It then adds the English
        // text of each fixture field this language writes differently. For German, "Abbrechen"
        // differs, so "Cancel" counts as untranslated, while "OK" is the same in both and stays
        // allowed. For English itself nothing is added.
        std::set<std::string> words =
            zvtest::zvUntranslatedWords(ZV_LOGINCTRL_RESOURCES, "ZVLoginCtrl", language().folder);
        Language const& english = kLanguages[0];
        for (auto const field :
             {&Language::signInTitle, &Language::boxTitle, &Language::userLabel, &Language::passwordLabel,
              &Language::okText, &Language::cancelText, &Language::costLabel, &Language::balanceLabel,
              &Language::printText, &Language::billableLabel})
            if (std::string(english.*field) != language().*field)
                words.insert(english.*field);
        return words;
    }

    void expectPicturesReadWell()
    {
        for (std::string const& name : m_kept) {
            SCOPED_TRACE(name);
            // Counts colours only up to 17, so getting 17 back means more than 16.
            EXPECT_EQ(zvtest::zvColoursUpTo(kept(name.c_str()), 17), 17u) << "a picture of more than 16 colours";
            // Each check must have found nothing for this picture.
            EXPECT_EQ(m_faults[name], std::vector<std::string>{});
        }
    }

    zvtest::TempDir m_shots;
    // Members are built in declaration order before SetUp, so the snapshot folder and both
    // language variables are in place when the backend is created.
    zvtest::ScopedEnv m_snapshots{"ZV_APPKIT_SNAPSHOT_DIR", m_shots.path().c_str()};
    zvtest::ScopedEnv m_language{"LANGUAGE", language().folder};
    zvtest::ScopedEnv m_lang{"LANG", language().locale};
    // Holds the backend only between its creation and the handover in SetUp.
    std::unique_ptr<ZVAppKitBackend> m_backend;
    std::unique_ptr<NSApplication> m_application;
    // Filled in SetUp once the application exists, and released with the fixture.
    std::optional<zvtest::ZVScopedTextScale> m_textScale;
    // Faults per kept picture name, filled by keepShown and the cases' own checks.
    std::map<std::string, std::vector<std::string>> m_faults;
    std::vector<std::string> m_kept;
};

TEST_P(ZVLoginWindowsPictures, PromptsShowTheServersTextsTheLogoAndTheSearchButton)
{
    zvtest::FakePromptModel signIn;
    signIn.data = signInDialog(language());
    // When the prompt's snapshot is written, the picture is kept and checked, then Cancel is
    // pressed, which ends the run with 1.
    zvtest::zvOnceCaptured(capture("ZVPopupDlg"), keep("ZVPopupDlg", "sign-in"),
                           [](NSWindow& window) { press(window, "cancel_btn"); });
    EXPECT_EQ(zvExecSelectorForModalDlg(&signIn), 1);

    std::string const serverLogo = m_shots.file("server-logo.png");
    writeServerLogo(serverLogo);
    // The same prompt, this time with the logo file just written by writeServerLogo.
    signIn.data = signInDialog(language(), serverLogo);
    zvtest::zvOnceCaptured(capture("ZVPopupDlg"), keep("ZVPopupDlg", "sign-in-server-logo"),
                           [](NSWindow& window) { press(window, "cancel_btn"); });
    EXPECT_EQ(zvExecSelectorForModalDlg(&signIn), 1);

    // The label beside the check box is the box's own title: its access
    // key (zvTextFaults) and a click on the text reach the box.
    zvtest::FakePromptModel billing;
    billing.data = billingDialog(language());
    std::string billableTitle;
    bool titleInsideTheBox = false;
    // Keeps the picture and reads the check box's own title. It then looks for a shown GTK label
    // that starts with the billable text and notes whether its parent is a check button, meaning
    // the title is drawn inside the box. The last matching label decides.
    auto const check = [&](NSWindow& window) {
        keepShown(window, "ZVPopupDlg", "billing-code");
        auto* box = dynamic_cast<NSButton*>(window.zvFindView("feature_client_billing.ct2"));
        billableTitle = box != nullptr ? box->title() : "";
        std::vector<GtkLabel*> labels;
        zvtest::zvCollectShownLabels(zvGtkWidgetOfWindow(window), labels);
        for (GtkLabel* label : labels)
            if (std::string(gtk_label_get_text(label)).starts_with(language().billableLabel))
                titleInsideTheBox = GTK_IS_CHECK_BUTTON(gtk_widget_get_parent(GTK_WIDGET(label)));
    };
    // The billing prompt has no Cancel button, so the modal run is stopped with code 1 and the
    // window is closed directly.
    zvtest::zvOnceCaptured(capture("ZVPopupDlg"), check, [](NSWindow& window) {
        NSApp->stopModalWithCode(1);
        window.close();
    });
    // Its result isn't checked. This test is about the pictures and the check box's title.
    zvExecSelectorForModalDlg(&billing);
    expectPicturesReadWell();
    EXPECT_EQ(billableTitle, language().billableLabel);
    EXPECT_TRUE(titleInsideTheBox) << "the text beside the check box is a label of its own";
}

// A cache path as long as a real home folder gives it, used both in the alerts' text and as a
// piece that must stay whole.
constexpr char kCacheFolder[] = "/home/jdoe.smith/.cache/zarvelin/logincontroller";
// What a user-folder alert keeps whole, in the user's language: the
// folder, and the commands that find and release the held job.
std::vector<std::string> folderPieces()
{
    // The job number in the release command is written with zvJobNumberText(0).
    return {kCacheFolder, "lpstat -o", "lp -i " + zvJobNumberText(0) + " -H resume"};
}

// The text with its one placeholder filled in.
std::string filledIn(std::string text, std::string const& value)
{
    // Replaces %0 with value. "%0 is not valid" with "Project" gives "Project is not valid".
    zvReplaceSubstring(text, "%0", value);
    return text;
}

// A cache folder as long as a real home's gives it, with the words the
// failure carries for the trace.
ZVUserFolderAlert userFolderAlert(int error)
{
    std::string const folder = kCacheFolder;
    // The first argument is the trace text: the path, the errno number and its strerror message.
    // The folder and the error are also passed on their own.
    return zvUserFolderAlert(ZVCacheFolderError("mkdir failed. path=" + folder + " errno=" + std::to_string(error) +
                                                    " (" + std::strerror(error) + ")",
                                                folder, error));
}

// Commands and fingerprints stay whole, each on one line, where the rest
// wraps.
TEST_P(ZVLoginWindowsPictures, AlertsWrapTheirTextInTheUsersLanguage)
{
    // Each case names its picture and gives the alert's title and text. whole lists the commands
    // or paths that must appear unbroken on one line.
    struct Case
    {
        char const* name;
        std::string title;
        std::string text;
        std::vector<std::string> whole = {};
    } const cases[] = {
        {"alert-failed-sign-in", zvLoginCtrlText("InvalidLogin_Title", "The system could not log you on"),
         zvLoginCtrlText("InvalidLogin", "Please verify that the ID and Password fields are correct.") + "\n" +
             zvLoginCtrlText("LastAttemptJobCancel", "Last attempt. Cancelling job.")},
        {"alert-sign-in-unreachable",
         zvLoginCtrlText("AccountingServerUnreachable", "Unable to connect to the accounting server"),
         zvLoginCtrlText("LoginServerUnreachable", "Please try again later.")},
        {"alert-billing-code-not-valid", filledIn(zvLoginCtrlText("InvalidBC", "%0 is not valid"), "Project"), ""},
        {"alert-billing-code-no-funds",
         filledIn(zvLoginCtrlText("BC_NSF", "The billing code “%0” has insufficient funds"), "4711-ACME"), ""},
        {"alert-security-environment",
         zvLoginCtrlText("SecEnvMissing", "Security environment is not configured"),
         zvEnrolmentHint(std::nullopt),
         {"sudo VNT.SecClientConfig enroll-client -nn zvprintclient -groups zvprinters"}},
        {"alert-enrolment-group",
         zvLoginCtrlText("EnrolGroupMissing", "Your account is not in the group that may print from this computer"),
         zvEnrolmentHint(std::vector<std::string>{"zvprinters"})},
        {"alert-enrolment-no-group",
         zvLoginCtrlText("EnrolGroupMissing", "Your account is not in the group that may print from this computer"),
         zvEnrolmentHint(std::vector<std::string>{}),
         {"sudo VNT.SecClientConfig enroll-client -nn zvprintclient -groups zvprinters"}},
        {"alert-accounting-server",
         zvLoginCtrlText("AccountingServerUnreachable", "Unable to connect to the accounting server"),
         zvLoginCtrlText("AdministratorHint", "Please contact your administrator.")},
        {"alert-local-service-held", zvLoginCtrlText("PrintServerUnreachable", "Unable to connect to the print server"),
         zvLoginCtrlText("LocalServiceHeld", "Another account of this computer holds the print server's port, so "
                                             "nothing was sent to it. Please contact your administrator.")},
        {"alert-accounting-certificate",
         zvCertificateChangedTitle(),
         zvCertificateHeldText("yal.example.org", kFingerprint, 4242),
         {"sudo ZarvelinPrinterUtility --accept-accounting-certificate yal.example.org --fingerprint \\",
          "'9081 5CD2 237E 6889 A49D D596 FE55 4E2B 7F2E 2E37 56D7 AF1F 5644 B5EA 4582 48B5'", "lp -i 4242 -H resume"}},
        {"alert-pipe-ports-taken",
         zvLoginCtrlText("PipePortsTaken_Title", "Print jobs cannot reach the login controller"),
         zvLoginCtrlText("PipePortsTaken", "Ports 1950 to 1960 are all in use by other sessions or programs, so "
                                           "print jobs cannot reach this login controller. End the sessions you no "
                                           "longer use, or ask your administrator; the controller keeps trying.")},
        {"alert-user-folder-full", userFolderAlert(ENOSPC).title, userFolderAlert(ENOSPC).text, folderPieces()},
        {"alert-user-folder-rights", userFolderAlert(EACCES).title, userFolderAlert(EACCES).text, folderPieces()},
        {"alert-user-folder-read-only", userFolderAlert(EROFS).title, userFolderAlert(EROFS).text, folderPieces()},
        {"alert-user-folder-disk-error", userFolderAlert(EIO).title, userFolderAlert(EIO).text, folderPieces()},
        {"alert-release-failed", zvPreviewFailureAlert(ZVPreviewFailure::kRelease).title,
         zvPreviewFailureAlert(ZVPreviewFailure::kRelease).text},
        {"alert-cancel-failed", zvPreviewFailureAlert(ZVPreviewFailure::kCancel).title,
         zvPreviewFailureAlert(ZVPreviewFailure::kCancel).text},
        {"alert-job-no-longer-listed", zvPreviewFailureAlert(ZVPreviewFailure::kUnlisted).title,
         zvPreviewFailureAlert(ZVPreviewFailure::kUnlisted).text},
        {"alert-cache-folder-unusable", userFolderAlert(EEXIST).title, userFolderAlert(EEXIST).text, {kCacheFolder}},
        {"alert-start-failed", zvLoginCtrlText("InitFailed_Title", "The login controller could not start"),
         zvLoginCtrlText("InitFailed", "The login controller could not open its connection for print jobs, so they "
                                       "will wait. End your desktop session and start a new one; if this happens "
                                       "again, contact your administrator.")},
        {"alert-billing-codes-unavailable", zvLoginCtrlText("YALError_Title", "Accounting server error"),
         zvLoginCtrlText("BCSearchFailed", "Can't search billing codes.") + "\n" +
             zvLoginCtrlText("AdministratorHint", "Please contact your administrator.")},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const check = [this, &c](NSWindow& window) {
            // Keeps the picture with the usual text checks, then adds a fault for each whole piece
            // that zvPieceFault reports.
            keepShown(window, "NSAlert", c.name);
            for (std::string const& piece : c.whole)
                if (std::string fault = zvtest::zvPieceFault(window, piece); !fault.empty())
                    m_faults[c.name].push_back(std::move(fault));
        };
        // pressFirstButton dismisses each alert, so zvExecSelectorForAlert returns and the next
        // case can run.
        zvtest::zvOnceCaptured(capture("NSAlert"), check, pressFirstButton);
        zvExecSelectorForAlert(c.title.c_str(), c.text.c_str());
    }
    expectPicturesReadWell();
    // The tables are the application's own: only English reads as the defaults.
    bool const english = std::string(language().folder) == "en";
    EXPECT_EQ(zvLoginCtrlText("AdministratorHint", "Please contact your administrator.") ==
                  "Please contact your administrator.",
              english);
}

// The longest name a server may have: four labels of 61 letters and
// "local", 253 characters.
std::string longestServerName()
{
    // Four labels of 61 letters, each followed by a dot, give 4 × 62 = 248 characters. Adding
    // "local" makes 253.
    std::string name;
    for (char const letter : {'a', 'b', 'c', 'd'})
        name += std::string(61, letter) + ".";
    return name + "local";
}

// The alert fits a laptop's screen at large text with OK in sight, however
// long the server's name; the first line of its command breaks at its own
// spaces only while the name fits a line, the second (the fingerprint) not
// at all, and the two copy as a shell takes them.
TEST_P(ZVLoginWindowsPictures, TheCertificateAlertFitsTheScreenWhateverTheServerName)
{
    struct Case
    {
        char const* name;
        std::string server;
        // True for the long name, whose first line can still keep its words whole. False for the
        // longest name, where only the fingerprint line is checked.
        bool wordsWhole;
    } const cases[] = {
        {"alert-accounting-certificate-long-server", "accounting-server-eu-west-01.finance-and-controlling.example.org",
         true},
        {"alert-accounting-certificate-longest-server", longestServerName(), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The first line ends in a backslash, so a shell joins it with the fingerprint line that
        // follows.
        std::string const first =
            std::string(ZVAccountingCertificates::kAcceptCommand) + " " + c.server + " --fingerprint \\";
        std::string const second = "'9081 5CD2 237E 6889 A49D D596 FE55 4E2B 7F2E 2E37 56D7 AF1F 5644 B5EA 4582 48B5'";
        std::string const command = first + "\n" + second;
        // Starts as "never shown", so a check that never ran fails the comparison with the empty
        // string.
        std::string commandFault = "never shown";
        std::string copied;
        bool okInSight = false;
        auto const check = [&](NSWindow& window) {
            keepShown(window, "NSAlert", c.name);
            // With wordsWhole, the first line is checked too, with true as the third argument. The
            // fingerprint line is always checked.
            commandFault = c.wordsWhole ? zvtest::zvPieceFault(window, first, true) : "";
            commandFault += zvtest::zvPieceFault(window, second);
            // Copying the shown command must give exactly the two lines joined by a newline.
            copied = zvtest::zvCopiedPiece(window, command);
            // The button that answers Return is OK, and it must lie within the visible screen
            // area.
            for (NSView* view : window.zvAllViews())
                if (auto* button = dynamic_cast<NSButton*>(view);
                    button != nullptr && button->keyEquivalent() == kZVKeyReturn)
                    okInSight = zvtest::zvInSight(zvGtkWidgetOfView(*button));
        };
        zvtest::zvOnceCaptured(capture("NSAlert"), check, pressFirstButton);
        zvExecSelectorForAlert(zvCertificateChangedTitle().c_str(),
                               zvCertificateHeldText(c.server, kFingerprint, 4242).c_str());
        // The kept picture's size is the window's, and it must fit within the laptop limits.
        auto const [width, height] = zvtest::zvPictureSize(kept(c.name));
        EXPECT_LE(width, zvtest::kZVLaptopWidth);
        EXPECT_LE(height, zvtest::kZVLaptopHeight);
        EXPECT_TRUE(okInSight);
        EXPECT_EQ(commandFault, "");
        EXPECT_EQ(copied, command);
    }
    expectPicturesReadWell();
}

// The lines of the alert's text from the one that starts with start, as
// many as asked, as the label shows them; empty when none starts so.
std::string shownLines(NSWindow& window, std::string const& start, int lines)
{
    std::vector<GtkLabel*> labels;
    zvtest::zvCollectShownLabels(zvGtkWidgetOfWindow(window), labels);
    for (GtkLabel* label : labels) {
        std::string const text = gtk_label_get_text(label);
        std::size_t const from = text.find(start);
        // A match counts only at the start of the text or right after a newline, so the same words
        // inside a sentence are skipped.
        if (from == std::string::npos || (from != 0 && text[from - 1] != '\n'))
            continue;
        std::size_t end = from;
        // Each step moves end to the next newline. Asking for 2 lines from "sudo " stops at the
        // newline that ends the second line, and reaching npos takes the rest of the text.
        for (int line = 0; line < lines && end != std::string::npos; ++line)
            end = text.find('\n', end + 1);
        // Returns the first matching label's lines, without the newline that ends the last one.
        return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }
    return {};
}

// What the user copies from the alert runs in a shell exactly as meant:
// the words each command hands its program, through shell functions that
// stand in for the programs.
std::string wordsRun(std::string const& copied)
{
    // Defines sudo and lp as shell functions that print each argument in brackets. The output
    // shows exactly how the shell split the copied text, without running either program.
    std::string const stubs = "sudo() { printf '[%s]' \"$@\"; }; lp() { printf '[%s]' \"$@\"; }; ";
    zvtest::ChildResult const run = zvtest::runChild("/bin/sh", {"sh", "-c", stubs + copied});
    // Standard error is appended, so a shell syntax error shows up in the comparison.
    return run.out + run.err;
}

// The accept command, copied from the alert, hands the server over as
// given, in whichever form: an IPv6 address that starts with a colon, in
// brackets with a port, with a zone, a name with a port.
TEST_P(ZVLoginWindowsPictures, TheCertificateCommandRunsAsCopiedForEveryServerAddress)
{
    // The fingerprint in groups of four characters, as the alert shows it. It must reach the
    // utility as a single argument.
    std::string const grouped = "9081 5CD2 237E 6889 A49D D596 FE55 4E2B 7F2E 2E37 56D7 AF1F 5644 B5EA 4582 48B5";
    // A leading colon, brackets with a port, a percent zone and a name with a port must each pass
    // through the shell as one word.
    for (std::string const server : {"::1", "[::1]:4443", "fe80::1%eth0", "fe80::", "accounting.example.org:9443"}) {
        SCOPED_TRACE(server);
        std::string copied;
        auto const check = [&](NSWindow& window) {
            // Takes the two shown lines that start with "sudo " and copies them as the user would.
            copied = zvtest::zvCopiedPiece(window, shownLines(window, "sudo ", 2));
        };
        zvtest::zvOnceCaptured(capture("NSAlert"), check, pressFirstButton);
        zvExecSelectorForAlert(zvCertificateChangedTitle().c_str(),
                               zvCertificateChangedText(server, kFingerprint).c_str());
        // Expected: the utility, its flag, the server exactly as given, --fingerprint, and the
        // grouped fingerprint as one word each.
        EXPECT_EQ(wordsRun(copied), "[ZarvelinPrinterUtility][--accept-accounting-certificate][" + server +
                                        "][--fingerprint][" + grouped + "]")
            << copied;
    }
}

// The release command of an alert that knows no job number runs as copied,
// in every language: the number's place is a plain word, never a bracket
// the shell would take for a redirection.
TEST_P(ZVLoginWindowsPictures, AReleaseCommandWithoutItsNumberRunsAsCopied)
{
    std::string copied;
    auto const check = [&](NSWindow& window) {
        copied = zvtest::zvCopiedPiece(window, shownLines(window, "lp -i", 1));
    };
    zvtest::zvOnceCaptured(capture("NSAlert"), check, pressFirstButton);
    // The alert for a full user folder carries a release command with no job number.
    zvExecSelectorForAlert(userFolderAlert(ENOSPC).title.c_str(), userFolderAlert(ENOSPC).text.c_str());
    // The translated word that stands in for the missing number, as the string table gives it.
    std::string const number = zvLoginCtrlText("HeldJobNotice_Id", "NUMBER");
    // lp must receive four words: -i, that word, -H and resume.
    EXPECT_EQ(wordsRun(copied), "[-i][" + number + "][-H][resume]") << copied;
}

// The question of an unknown billing code is a question to the desktop: the
// question icon (never the error one), a dialog to the window manager, Yes
// the suggested answer.
TEST_P(ZVLoginWindowsPictures, TheBillingCodeQuestionLooksAQuestion)
{
    // ConfirmAlert is called directly on this ZVPromptWindows, on the main thread.
    ZVPromptWindows windows;
    std::string icon;
    GdkWindowTypeHint hint = GDK_WINDOW_TYPE_HINT_NORMAL;
    bool yesSuggested = false;
    auto const check = [&](NSWindow& window) {
        keepShown(window, "NSAlert", "alert-billing-code-question");
        gchar const* name = nullptr;
        // Reads the icon name that the alert's GTK image shows.
        gtk_image_get_icon_name(GTK_IMAGE(zvGtkWidgetOfView(*window.zvFindView("icon"))), &name, nullptr);
        icon = name != nullptr ? name : "";
        hint = gtk_window_get_type_hint(GTK_WINDOW(zvGtkWidgetOfWindow(window)));
        // The button that answers Return is Yes, and it must carry GTK's suggested-action style
        // class.
        for (NSView* view : window.zvAllViews())
            if (auto* button = dynamic_cast<NSButton*>(view);
                button != nullptr && button->keyEquivalent() == kZVKeyReturn)
                yesSuggested = gtk_style_context_has_class(gtk_widget_get_style_context(zvGtkWidgetOfView(*button)),
                                                           GTK_STYLE_CLASS_SUGGESTED_ACTION);
    };
    zvtest::zvOnceCaptured(capture("NSAlert"), check, pressFirstButton);
    // pressFirstButton answers the alert, and the true result shows that the first button is Yes.
    EXPECT_TRUE(windows.ConfirmAlert(
        zvLoginCtrlText("ArbBC_Title", "Unknown billing code").c_str(),
        zvLoginCtrlText("ArbBC_Msg", "This billing code is not known yet and will be added. Continue?").c_str()));
    expectPicturesReadWell();
    EXPECT_EQ(icon, "dialog-question");
    EXPECT_EQ(hint, GDK_WINDOW_TYPE_HINT_DIALOG);
    EXPECT_TRUE(yesSuggested);
}

TEST_P(ZVLoginWindowsPictures, BillingCodeSearchShowsItsHeadersAndWholeDescriptions)
{
    zvtest::FakePromptModel model;
    // Two rows: a long description, and the long message used as a description. enumId 0 is
    // passed.
    model.searchAnswers.push_back(
        {.codes = {{"4711", language().longDescription}, {"4712", language().longMessage}}, .enumId = 0});
    // The first snapshot is the empty window. The check then presses search, brings the window to
    // the front and arms a second capture, which keeps the results and presses cancel. The outer
    // action does nothing.
    zvtest::zvOnceCaptured(
        capture("ZVBCSearchDlg"),
        [this](NSWindow& window) {
            keepShown(window, "ZVBCSearchDlg", "billing-code-search");
            press(window, "search");
            window.makeKeyAndOrderFront();
            zvtest::zvOnceCaptured(capture("ZVBCSearchDlg"), keep("ZVBCSearchDlg", "billing-code-results"),
                                   [](NSWindow& shown) { press(shown, "cancel"); });
        },
        [](NSWindow&) {});
    ZVBCSearchDlg search;
    // Cancel in the nested capture ends the run with -1.
    EXPECT_EQ(search.zvRunModal_BCSearch_Dlg(model), -1);
    expectPicturesReadWell();
}

TEST_P(ZVLoginWindowsPictures, ServerMessagesWrapAndScroll)
{
    FakeMessages store;
    // Four copies of the long message, so the list has to scroll.
    for (int copy = 0; copy < 4; ++copy)
        store.messages.push_back(language().longMessage);
    // The launcher takes the store given here, and zvExecSelectorForMsgDlg then shows the window.
    ZVMessageDlgLauncher::zvInit(&store);
    zvExecSelectorForMsgDlg();
    // Turns the loop until the snapshot file exists. The test stops if it never does.
    ASSERT_TRUE(zvtest::zvTurnLoopUntilWritten(capture("ZVMessageDlg")));
    keepShown(*ZVMessageDlgLauncher::zvWindowController()->window(), "ZVMessageDlg", "server-messages");
    expectPicturesReadWell();
}

// Clearing asks first, Clear marked as what cannot be undone and Cancel
// the default, so Return keeps the messages; Escape puts the list away.
TEST_P(ZVLoginWindowsPictures, ClearingTheMessagesAsksWithCancelAsTheDefault)
{
    FakeMessages store;
    store.messages.push_back(language().longMessage);
    ZVMessageDlgLauncher::zvInit(&store);
    zvExecSelectorForMsgDlg();
    ASSERT_TRUE(zvtest::zvTurnLoopUntilWritten(capture("ZVMessageDlg")));
    NSWindow& list = *ZVMessageDlgLauncher::zvWindowController()->window();
    // Maps each alert button's title to the destructive and suggested style classes it carries.
    std::map<std::string, std::set<std::string>> looks;
    auto const check = [&](NSWindow& window) {
        keepShown(window, "NSAlert", "alert-clear-messages");
        for (NSView* view : window.zvAllViews())
            if (auto* button = dynamic_cast<NSButton*>(view)) {
                GtkStyleContext* const style = gtk_widget_get_style_context(zvGtkWidgetOfView(*button));
                for (char const* look : {GTK_STYLE_CLASS_DESTRUCTIVE_ACTION, GTK_STYLE_CLASS_SUGGESTED_ACTION})
                    if (gtk_style_context_has_class(style, look))
                        looks[button->title()].insert(look);
            }
    };
    // Presses Return in the question. With Cancel as the default, the messages must remain.
    zvtest::zvOnceCaptured(capture("NSAlert"), check,
                           [](NSWindow& window) { zvtest::zvPressKeyIn(zvGtkWidgetOfWindow(window), GDK_KEY_Return); });
    // The capture is armed before Clear is pressed, because pressing it brings up the question.
    press(list, "clear");
    expectPicturesReadWell();
    EXPECT_EQ(looks, (std::map<std::string, std::set<std::string>>{
                         {zvLoginCtrlText("Messages_Clear", "Clear"), {GTK_STYLE_CLASS_DESTRUCTIVE_ACTION}},
                         {zvLoginCtrlText("Cancel", "Cancel"), {GTK_STYLE_CLASS_SUGGESTED_ACTION}}}));
    // One message still stored proves that Return chose Cancel.
    EXPECT_EQ(store.messages.size(), 1u) << "Return cleared the messages";
    ASSERT_TRUE(list.isVisible());
    // Escape in the list window must hide it.
    zvtest::zvPressKeyIn(zvGtkWidgetOfWindow(list), GDK_KEY_Escape);
    EXPECT_FALSE(list.isVisible()) << "Escape left Server Messages open";
}

// The alert of a cause several jobs share shows without a modal run, so
// that the jobs go on: still a dialog to the window manager, one that
// leaves the user's other windows free.
TEST_P(ZVLoginWindowsPictures, AnAlertOfACauseIsADialogThatHoldsNoOtherWindow)
{
    ZVUserFolderAlert const alert = userFolderAlert(ENOSPC);
    // The cause string groups alerts of the same cause. The call returns without a modal run.
    zvExecSelectorForCauseAlert("the cache folder", alert.title, alert.text);
    ASSERT_TRUE(zvtest::zvTurnLoopUntilWritten(capture("NSAlert")));
    NSWindow* const window = NSApp->zvFindWindow("NSAlert");
    ASSERT_NE(window, nullptr);
    keepShown(*window, "NSAlert", "alert-cause-user-folder-full");
    expectPicturesReadWell();
    GtkWindow* const widget = GTK_WINDOW(zvGtkWidgetOfWindow(*window));
    EXPECT_EQ(gtk_window_get_type_hint(widget), GDK_WINDOW_TYPE_HINT_DIALOG);
    // Not modal in GTK, and no modal window in the application, so the user's other windows stay
    // usable.
    EXPECT_FALSE(gtk_window_get_modal(widget));
    EXPECT_EQ(NSApp->modalWindow(), nullptr);
}

// A job held unanswered leaves its notice, with the command on a line of
// its own, among the server's messages.
TEST_P(ZVLoginWindowsPictures, AHeldJobsNoticeShowsItsReleaseCommand)
{
    FakeMessages store;
    // A held job's notice first, then a long message, so the notice's release command is seen
    // among ordinary messages.
    store.messages.push_back(zvHeldJobNotice("Quarterly report.pdf", "Floor-2-East", 1042));
    store.messages.push_back(language().longMessage);
    ZVMessageDlgLauncher::zvInit(&store);
    zvExecSelectorForMsgDlg();
    ASSERT_TRUE(zvtest::zvTurnLoopUntilWritten(capture("ZVMessageDlg")));
    keepShown(*ZVMessageDlgLauncher::zvWindowController()->window(), "ZVMessageDlg", "held-job-notice");
    expectPicturesReadWell();
}

// An empty list says that there is nothing to read, in the user's language.
TEST_P(ZVLoginWindowsPictures, AnEmptyServerMessagesListSaysSo)
{
    FakeMessages store;
    ZVMessageDlgLauncher::zvInit(&store);
    zvExecSelectorForMsgDlg();
    ASSERT_TRUE(zvtest::zvTurnLoopUntilWritten(capture("ZVMessageDlg")));
    NSWindow& window = *ZVMessageDlgLauncher::zvWindowController()->window();
    // With no messages, the window shows its noMessages label with the translated text.
    EXPECT_EQ(labelText(window, "noMessages"), zvLoginCtrlText("Messages_None", "No messages from the server."));
    keepShown(window, "ZVMessageDlg", "server-messages-empty");
    expectPicturesReadWell();
}

TEST_P(ZVLoginWindowsPictures, CostPreviewOffersPrintOnceTheCostIsShown)
{
    zvtest::FakePromptModel preview;
    preview.jobKey = 7;
    preview.data = costDialog(language());
    // The non-modal handoff returns 0 at once and leaves the window open for later updates.
    ASSERT_EQ(zvExecSelectorForNonModalDlg(&preview), 0);
    NSWindow* const window = NSApp->zvFindWindow("ZVPopupDlg");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(zvtest::zvTurnLoopUntilWritten(capture("ZVPopupDlg")));
    keepShown(*window, "ZVPopupDlg", "cost-preview-waiting");
    auto* print = dynamic_cast<NSButton*>(window->zvFindView("ok_btn"));
    ASSERT_NE(print, nullptr);
    // Print stays disabled in the view and insensitive in GTK until the cost is shown.
    EXPECT_FALSE(print->isEnabled());
    EXPECT_FALSE(gtk_widget_is_sensitive(zvGtkWidgetOfView(*print)));

    // Amounts are formatted by the job-properties code in this language's locale: 12.5 as the cost
    // here and 87.5 as the balance below.
    std::string const cost = userAmount(m_shots, language().locale, "<JobCost>12.5</JobCost>");
    preview.data.labels[0].text = cost;
    preview.data.labels[1].text = userAmount(m_shots, language().locale, "<AccountBalance>87.5</AccountBalance>");
    // The update reads the model's data: new texts for both value labels, each with its changed
    // flag set.
    preview.data.labels[0].changed = preview.data.labels[1].changed = true;
    ASSERT_EQ(zvExecSelectorForDialogUpdate(&preview), 0);
    // Once the cost is filled in, Print is enabled in both the view and GTK.
    EXPECT_TRUE(print->isEnabled());
    EXPECT_TRUE(gtk_widget_is_sensitive(zvGtkWidgetOfView(*print)));
    EXPECT_EQ(labelText(*window, "feature_costpreview.jobcost"), cost);
    // Lets GTK restyle the now-enabled button before the second picture is taken.
    zvtest::zvLetGtkRestyle();
    // Brought to the front before waiting for a fresh snapshot of the filled window.
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(zvtest::zvTurnLoopUntilWritten(capture("ZVPopupDlg")));
    keepShown(*window, "ZVPopupDlg", "cost-preview");
    expectPicturesReadWell();
}

// A second start's window on a desktop without a status area: the status
// menu's items, Logout disabled while no login is remembered.
TEST_P(ZVLoginWindowsPictures, MenuWindowOffersTheStatusMenusItems)
{
    ZVPromptWindows windows;
    // The delegate gets the controller's single instance and these prompt windows.
    AppDelegate delegate(ZVLoginControllerApp::zvGetInstance(), windows);
    // A reopen with hasVisibleWindows false must be handled, and it shows the menu window.
    ASSERT_TRUE(delegate.applicationShouldHandleReopen(*NSApp, false));
    NSWindow* const window = NSApp->zvFindWindow(kZVMenuWindowIdentifier);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(zvtest::zvTurnLoopUntilWritten(capture(kZVMenuWindowIdentifier)));
    keepShown(*window, kZVMenuWindowIdentifier, "menu-window");
    expectPicturesReadWell();
    EXPECT_EQ(window->title(), zvLoginCtrlText("Controller_Title", "Zarvelin Login Controller"));
    // The title equals the English default only when the language is English.
    EXPECT_EQ(window->title() == "Zarvelin Login Controller", std::string(language().folder) == "en");
    auto* logout = dynamic_cast<NSButton*>(window->zvFindView("menuItemLogout"));
    ASSERT_NE(logout, nullptr);
    // A fresh test has no remembered login, so Logout is insensitive.
    EXPECT_FALSE(gtk_widget_is_sensitive(zvGtkWidgetOfView(*logout)));
    // Server messages and terminate must stay usable.
    for (char const* item : {"menuItemServerMessages", "terminate"}) {
        auto* button = dynamic_cast<NSButton*>(window->zvFindView(item));
        ASSERT_NE(button, nullptr) << item;
        EXPECT_TRUE(gtk_widget_is_sensitive(zvGtkWidgetOfView(*button))) << item;
    }
}

// Every language at every text scale. zvScaledTestName builds each instance's name from the
// language folder and the scale.
INSTANTIATE_TEST_SUITE_P(Languages, ZVLoginWindowsPictures,
                         ::testing::Combine(::testing::ValuesIn(kLanguages),
                                            ::testing::ValuesIn(zvtest::kZVTextScales)),
                         [](::testing::TestParamInfo<std::tuple<Language, double>> const& info) {
                             return zvtest::zvScaledTestName(std::get<0>(info.param).folder, std::get<1>(info.param));
                         });

} // namespace

// The application's resources as the build lays them out beside the
// program; the main bundle is made on first use, after this.
int main(int argc, char** argv)
{
    // Set before any test runs, so the first use of the bundle already sees it. The last argument,
    // 1, replaces any value the environment had.
    setenv("ZV_BUNDLE_RESOURCES", ZV_LOGINCTRL_RESOURCES, 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
