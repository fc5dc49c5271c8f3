/*
 * Builds the dialog descriptions that the window tests feed through the fake prompt model. Each
 * one is returned by value, so a test can edit its own copy. Every dialog sets a title and size,
 * and buttons with tag, name and, for some, a kind. Each dialog holds one feature, and the names
 * of its controls and labels start with the feature's name, which is how tests find views by
 * identifier. The OK button is tag 2 in each fixture, and tags within one dialog are distinct.
 */
#pragma once
// Dialogs as the prompt model hands them to the window, in the server's
// top-left based points.
#include "ZVDialogData.h"
#include "ZVVersion.h"

namespace zvtest {

// 300 x 200 login prompt: ID and secure password, both required.
inline ZVDialogData loginDialog()
{
    ZVDialogData data;
    data.title = "Log on";
    data.width = 300;
    data.height = 200;
    data.documentName = "Quarterly report.pdf";
    data.version = kZVVersion;
    // The box spans y 10 to 130, enclosing both label rows (y 40 and 80) and their fields. The
    // buttons at y 150 lie below it, within the 200-point height.
    data.boxes = {{.x = 10, .y = 10, .height = 120, .width = 280, .title = "Identification"}};
    data.buttons = {
        {.x = 190, .y = 150, .height = 30, .width = 90, .text = "OK", .tag = 2, .name = "ok_btn", .kind = kZVButtonOK},
        {.x = 90,
         .y = 150,
         .height = 30,
         .width = 90,
         .text = "Cancel",
         .tag = 3,
         .name = "cancel_btn",
         .kind = kZVButtonCancel},
    };
    data.labels = {{.x = 20, .y = 40, .height = 20, .width = 100, .text = "User ID"},
                   {.x = 20, .y = 80, .height = 20, .width = 100, .text = "Password"}};
    // Control names are the feature name, a dot and a suffix. Tests fill the fields by these
    // names, e.g. "fill feature_logon.primaryID a".
    ZVFeatureT logon{.name = "feature_logon"};
    // Both fields are required, and only the second is marked secure.
    logon.editTexts = {
        {.x = 130, .y = 38, .height = 24, .width = 150, .required = true, .tag = 4, .name = "feature_logon.primaryID"},
        {.x = 130,
         .y = 78,
         .height = 24,
         .width = 150,
         .secure = true,
         .required = true,
         .tag = 5,
         .name = "feature_logon.secondaryID"},
    };
    data.features = {logon};
    return data;
}

// A rename prompt whose reset button brings the document name back.
inline ZVDialogData renameDialog()
{
    ZVDialogData data;
    data.title = "Rename";
    data.width = 300;
    data.height = 120;
    // Only OK has a kind. Reset and Other are plain buttons, told apart by their tags and names.
    data.buttons = {
        {.x = 200, .y = 80, .height = 30, .width = 90, .text = "OK", .tag = 2, .name = "ok_btn", .kind = kZVButtonOK},
        {.x = 100, .y = 80, .height = 30, .width = 90, .text = "Reset", .tag = 3, .name = "reset_btn"},
        {.x = 10, .y = 80, .height = 30, .width = 80, .text = "Other", .tag = 4, .name = "other_btn"},
    };
    ZVFeatureT rename{.name = "feature_renameprint"};
    rename.editTexts = {{.x = 20,
                         .y = 30,
                         .height = 24,
                         .width = 260,
                         .text = "report.pdf",
                         .tag = 5,
                         .name = "feature_renameprint.document_name"}};
    data.features = {rename};
    return data;
}

// A billing-code prompt with its search button beside the code.
inline ZVDialogData billingDialog()
{
    ZVDialogData data;
    data.title = "Billing";
    data.width = 320;
    data.height = 120;
    // The search button has tag -1, no text and an image. It is known by its kind,
    // kZVButtonBCSearch. At x 255 it sits just right of the combo box, which ends at 100 + 150 =
    // 250.
    data.buttons = {
        {.x = 220, .y = 80, .height = 30, .width = 90, .text = "OK", .tag = 2, .name = "ok_btn", .kind = kZVButtonOK},
        {.x = 255,
         .y = 18,
         .height = 24,
         .width = 30,
         .tag = -1,
         .kind = kZVButtonBCSearch,
         .bezel = kZVBezelSquare,
         .imageName = "BCSearchBttn.png"},
    };
    ZVFeatureT billing{.name = "feature_client_billing"};
    // The combo box is required and offers R1 and R2 as items. Tag 3 keeps it distinct from OK (2)
    // and the search button (-1).
    billing.comboBoxes = {{.x = 100,
                           .y = 18,
                           .height = 24,
                           .width = 150,
                           .items = {"R1", "R2"},
                           .required = true,
                           .tag = 3,
                           .name = "feature_client_billing.ct1"}};
    // The check box starts checked (state 1) and has no title of its own. The picture tests add
    // their own label beside it, at x 125.
    billing.checkBoxes = {
        {.x = 100, .y = 50, .height = 20, .width = 20, .state = 1, .name = "feature_client_billing.ct2"}};
    data.features = {billing};
    return data;
}

// A cost preview whose labels the job fills in while it is open.
inline ZVDialogData costPreviewDialog()
{
    ZVDialogData data;
    data.title = "Cost";
    data.width = 300;
    data.height = 120;
    data.buttons = {
        {.x = 200,
         .y = 80,
         .height = 30,
         .width = 90,
         .text = "Print",
         .tag = 2,
         .name = "ok_btn",
         .kind = kZVButtonOK},
        {.x = 100,
         .y = 80,
         .height = 30,
         .width = 90,
         .text = "Cancel",
         .tag = 3,
         .name = "cancel_btn",
         .kind = kZVButtonCancel},
    };
    // These labels carry names but no text. The job later fills them through a dialog update, and
    // the tests look them up by these names.
    data.labels = {
        {.x = 20, .y = 20, .height = 20, .width = 200, .name = "feature_costpreview.jobcost"},
        {.x = 20, .y = 45, .height = 20, .width = 200, .name = "feature_costpreview.balance"},
    };
    // The feature holds no controls. The labels above are tied to it only by their name prefix.
    data.features = {ZVFeatureT{.name = "feature_costpreview"}};
    return data;
}

} // namespace zvtest
