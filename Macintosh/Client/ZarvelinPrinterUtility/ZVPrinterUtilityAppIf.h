#pragma once
// What the set-up dialogs need of the application: a client security
// environment before each server request, built on first need and tried
// again after a failure. Main thread only.
class ZVPrinterUtilityAppIf
{
public:
    virtual ~ZVPrinterUtilityAppIf() = default;
    // Whether there is an environment now (building one when there is none).
    virtual bool AssertSecurityEnvironmentIsValid() = 0;
    // How the last build's privileged step that makes the product folder
    // ended, as zvRunSetupHelper tells it (0 when it was not needed or
    // did its step).
    virtual int ProductFolderEnd() const = 0;
};
