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
};
