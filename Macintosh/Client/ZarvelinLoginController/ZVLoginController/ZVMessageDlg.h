#pragma once
// The server-message window: lists the messages the message client keeps
// for the user. One window per run, made on first use and reused; OK hides
// it and gives the front back to the application the user was in.
// Main thread only, except zvExecSelectorForMsgDlg.
#include "AppKit.h"
#include "ZVMessageClientIf.h"

#include <memory>

class ZVMessageDlg : public NSWindowController, public NSTableViewDataSource, public NSWindowDelegate
{
public:
    ZVMessageDlg();
    ~ZVMessageDlg() override;

    void zvRunMessageDlg();
    void buttonOK();
    void buttonClear();

    NSInteger numberOfRowsInTableView(NSTableView& tableView) override;
    std::string objectValueForTableColumn(NSTableView& tableView, NSTableColumn const& column, NSInteger row) override;
    void windowWillClose(NSWindow& window) override;

    // Outlets of the window resource.
    std::shared_ptr<NSTableView> m_ptblvMessagesTable;
    std::shared_ptr<NSButton> m_pbtnOK;
    std::shared_ptr<NSButton> m_pbtnClear;
    // Stands in the empty list: there is nothing to read yet.
    std::shared_ptr<NSTextField> m_ptxtNoMessages;

protected:
    void windowDidLoad() override;

private:
    void zvGiveFrontBack();
    void zvShowMessages();

    std::shared_ptr<NSRunningApplication> m_pCurFrontMostApp;
    bool m_bFirstRun = true;
};

class ZVMessageDlgLauncher
{
public:
    // Keeps the message store (not owned) for the window.
    static void zvInit(ZVMessageClientIf* messages);
    // Frees the launcher and the window (main thread).
    static void zvTerminate();
    // Shows the window from any thread without waiting.
    static void zvExecSelectorForMsgDlg();
    // The window once made, else null (main thread).
    static ZVMessageDlg* zvWindowController();
};

void zvExecSelectorForMsgDlg();
