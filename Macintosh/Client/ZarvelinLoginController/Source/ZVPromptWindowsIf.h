#pragma once
// The window hand-off as the print jobs and their prompt models see it.
// The jobs run on the job-manager thread and never touch the window layer;
// the application gives them an implementation that runs each window on the
// main thread and waits for it, but for the cost preview and the alerts of
// a cause (tests give a scripted user).
#include "ZVPrintJobDialogsIf.h"

#include <string>

// The size of the screen area the prompts open in.
struct ZVScreenArea
{
    int width = 0;
    int height = 0;
};

class ZVPromptWindowsIf
{
public:
    virtual ~ZVPromptWindowsIf() = default;

    // Shows the model's current dialog until it closes: 0 OK, a positive
    // value when the user cancelled, a negative one on failure (no window,
    // the last login attempt failed, the application is ending, or the
    // job's backend no longer waits: see WithdrawPrompt).
    virtual int ExecModalDlg(ZVPrintJobDialogsIf* model) = 0;
    // The job's backend no longer waits for its answer: its open modal
    // prompt closes as if cancelled, and ExecModalDlg returns -1. Any
    // thread; returns at once. A prompt opened after this finds its model's
    // job no longer waiting (zvJobWaits) and is not shown.
    virtual void WithdrawPrompt(std::uint32_t jobKey) = 0;
    // Shows the model's cost preview and returns at once: 0, or -1.
    virtual int ExecNonModalDlg(ZVPrintJobDialogsIf* model) = 0;
    // The open cost preview takes the model's changed labels: 0, or -1.
    virtual int ExecDialogUpdate(ZVPrintJobDialogsIf* model) = 0;
    // A plain alert; returns when the user has closed it.
    virtual void Alert(char const* title, char const* message) = 0;
    // A plain alert about a cause that several jobs may meet (the cache
    // folder, the enrolment, a server): returns at once, never waiting for
    // the user, so that the caller goes on with the other jobs. While the
    // alert of a cause is open, another of that cause shows nothing; once
    // the user has closed it, the next one shows.
    virtual void AlertCause(std::string const& cause, char const* title, char const* message) = 0;
    // A Yes/No alert: true for Yes.
    virtual bool ConfirmAlert(char const* title, char const* message) = 0;
    // The work area of the monitor the prompts open on; 0 by 0 when it
    // cannot be told (the application is ending).
    virtual ZVScreenArea WorkArea() = 0;
    // Brings this application to the front.
    virtual void BecomeFrontMostApp() = 0;
    // Whether the application is ending (a SIGTERM came, as at logout, or
    // it was told to quit): a prompt that closes now closed without its
    // user's word. Any thread; never blocks.
    virtual bool AppEnding() = 0;
    // Remembers the front application when it is not this one, and brings
    // the remembered one back (forgetting it); used around a manager pass.
    virtual void SaveFrontAppIfNotSelf() = 0;
    virtual void RestoreFrontApp() = 0;
};
