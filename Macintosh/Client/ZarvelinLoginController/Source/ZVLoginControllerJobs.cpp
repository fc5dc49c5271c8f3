// The application's print-job factory: every job answers through the pipe
// server and prompts through the application's windows, in the language
// start-up chose. The pipe server is made after the job manager that takes
// this factory, so the jobs' context is put together per job.
#include "ZVLoginControllerApp.h"
#include "ZVPipe_Controller.h"
#include "ZVPrintJob.h"

std::unique_ptr<ZVManagedJobIf> ZVLoginControllerApp::makePrintJob(unsigned connectionKey, CFStringRef server,
                                                                   CFStringRef printer, CFStringRef document,
                                                                   CFStringRef application)
{
    ZVPrintJobContext const context{*m_hooks.windows, *m_pipeController, *this, m_strAppLang};
    return zvPrintJobFactory(context)(connectionKey, server, printer, document, application);
}
