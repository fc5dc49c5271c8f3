#pragma once
// What the job manager drives of a print job. ZVPrintJob implements it;
// tests give jobs of their own. The steps run on the manager's thread
// without its job-list lock; SetJobID and MarkForRemoval also come from
// the pipe server's threads (under that lock, never across a step), so they
// and IsMarkedForRemoval must be safe beside a running step.
#include "ZVPrintJobDialogsIf.h"

#include <cstdint>
#include <ctime>

class ZVManagedJobIf
{
public:
    virtual ~ZVManagedJobIf() = default;

    virtual std::uint32_t JobKey() const = 0;
    // Acts only on a new job.
    virtual void Setup() = 0;
    // Runs the job's prompts once: true when they ran now.
    virtual bool PreProcess() = 0;
    // The cost-preview step: true while its post-print dialog is shown.
    virtual bool PostProcess() = 0;
    virtual void zvHandleJobCommand(ZVJobCommand const& command) = 0;
    virtual void SetJobID(std::uint32_t jobId) = 0;
    virtual void MarkForRemoval() = 0;
    virtual bool IsMarkedForRemoval() const = 0;
    // Not yet set up, or set up but its prompts have not run.
    virtual bool NeedsPreProcessing() const = 0;
    // Shows or will show a cost preview whose cost is not yet known.
    virtual bool NeedsPostProcessing() const = 0;
    // When the next cost poll is due (0: at once).
    virtual std::time_t NextCostPoll() const = 0;
};
