#pragma once
// The hand-off of windows to the main thread. Worker threads never touch
// the window layer: each call below runs its window on the main thread and,
// but for the messages window and the alerts of a cause, waits until it is
// done (inline when called on the main thread; served inside nested modal
// runs). Once the application has begun to terminate a call fails at once.
#include "NSWorkspace.h"
#include "ZVPrintJobDialogsIf.h"

#include <memory>
#include <string>

class ZVPopupDlg;

// 0 OK, 1 cancelled by the user, -1 failure (no model or window, the last
// login attempt failed, termination, or the model's job no longer waits:
// then no window is shown, or the one shown is withdrawn).
int zvExecSelectorForModalDlg(ZVPrintJobDialogsIf* model);
// Closes the open modal prompt of the job, if any (main thread).
void zvWithdrawModalDlg(std::uint32_t jobKey);
// Shows the cost preview of the model's job and returns: 0, or -1.
int zvExecSelectorForNonModalDlg(ZVPrintJobDialogsIf* model);
// The job's open cost preview shows the model's changed labels; 0, or -1
// without a model or on termination.
int zvExecSelectorForDialogUpdate(ZVPrintJobDialogsIf* model);
// Brings this application to the front and shows a plain alert.
void zvExecSelectorForAlert(char const* title, char const* message);
// A Yes/No alert: 1 for Yes, 0 otherwise.
int zvExecSelectorForConfirmAlert(char const* title, char const* message);
// Brings this application to the front and shows a plain alert about the
// cause without a modal run; returns at once, before the user has seen it.
// While the alert of a cause is open, another of that cause shows nothing;
// once the user has closed it, the next one shows.
void zvExecSelectorForCauseAlert(std::string cause, std::string title, std::string message);

// Where the accept and cancel commands of cost previews go (the job
// manager sets it; null drops them). Main thread reads it.
void zvSetJobCommandQueue(ZVJobCommandQueueIf* queue);
ZVJobCommandQueueIf* zvGetJobCommandQueue();
// The open cost preview of a job, null when none (main thread).
ZVPopupDlg* zvFindNonModalDlg(std::uint32_t jobKey);
// A cost preview whose window closed; it is freed once its close is over.
void zvForgetNonModalDlg(ZVPopupDlg* dialog);
// Closes and frees every cost preview and alert of a cause (main thread,
// at shutdown).
void zvCloseNonModalDlgs();

// Front-application helpers (main thread).
void zvBecomeFrontMostApp();
void zvGetFrontAppIfNotSelf_ReleaseCurrent(std::shared_ptr<NSRunningApplication>& saved);
void zvMakeFrontMostApp_ReleaseAppObj(std::shared_ptr<NSRunningApplication>& saved);
void zvReleaseFrontMostAppObject(std::shared_ptr<NSRunningApplication>& saved);
// The application's normal terminate path; any thread.
void zvAppTerminate();
