#pragma once
// What a job's prompt models (ZVPrintJobDialogs) read and change of their
// print job. ZVPrintJob implements it; tests give a job of their own. Every
// call comes from the job-manager thread or, while that thread waits for a
// modal prompt, from the main thread.
#include "CoreFoundation.h"
#include "zvCFRef.h"

#include <cstdint>

class ZVProtocol_YAL;
class ZVPromptWindowsIf;

class ZVPromptJobIf
{
public:
    virtual std::uint32_t JobKey() const = 0;
    // The job's feature selection (bits kZVFeature*).
    virtual int FeatureSelection() const = 0;
    virtual bool UseCustomLogo() const = 0;
    // The interface language of the application ("EN", "DE", "FR", "ZH").
    virtual CFStringRef Language() const = 0;
    // Retained copies; null when unset.
    virtual zvCFRef<CFStringRef> CopyAccount() const = 0;
    virtual zvCFRef<CFStringRef> CopyDocument() const = 0;
    virtual void SetDocument(CFStringRef document) = 0;
    virtual void SetReleaseKey(CFStringRef releaseKey) = 0;
    // The job's accounting-server client (its server name keys the caches).
    virtual ZVProtocol_YAL& AccountingServer() = 0;
    virtual ZVPromptWindowsIf& Windows() = 0;
    // True while the job's backend still waits for its answer; any thread.
    virtual bool BackendWaits() = 0;
    // cupsd's id of the job, for the command that releases it once held; 0
    // when the backend did not send it.
    virtual unsigned CupsJobId() = 0;
    // The verified login; for a user account this sets up the pre-print
    // and post-print prompts.
    virtual void SetLogin(CFStringRef account, CFStringRef type) = 0;
    virtual bool zvSetCombinedJobInfo(CFStringRef code, int billable) = 0;
    // Remembers a verified login for offline use (0 on success).
    virtual int zvCacheLogin(CFStringRef primary, CFStringRef secondary, CFStringRef account, CFStringRef type) = 0;

protected:
    ~ZVPromptJobIf() = default;
};
