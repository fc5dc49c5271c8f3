#pragma once
// The parameters of the local routing daemon's requests, in the order the
// daemon reads them, written into a call's "Request" sublist. Texts go in
// their wide form, numbers unsigned, flags as "-1" or "0". Each returns the
// builder's first failing code, or 0.
#include "ZVParameterListBuilder.h"

#include <string>

struct ZVVOKRegisterJobRequest
{
    unsigned long spoolerJobId = 0;
    std::wstring jobGuid;
    std::wstring printerName;
    bool doPageCount = false;
    bool needCostPreview = false;
    // Null or empty: the value is left out.
    wchar_t const* primaryId = nullptr;
    wchar_t const* secondaryId = nullptr;
    wchar_t const* accountName = nullptr;
    wchar_t const* accountType = nullptr;
    // 0: left out.
    unsigned long jobGroupId = 0;
};

struct ZVVOKRegisterPrinterRequest
{
    std::wstring printer;
    std::wstring host;
    // A queue is sent alone; without one the port goes as a number, 9100
    // when it is empty.
    std::wstring queue;
    std::wstring port;
    std::wstring manufacturer;
    std::wstring model;
    bool holdPortOpen = false;
};

struct ZVVOKStartJobRequest
{
    unsigned long jobId = 0;
    std::wstring workstation;
    std::wstring printerName;
    std::wstring printerPort;
    std::wstring userId;
    std::wstring documentName;
};

int zvVOKWriteRegisterJob(ZVParameterListBuilder& out, ZVVOKRegisterJobRequest const& request);
int zvVOKWriteRegisterPrinter(ZVParameterListBuilder& out, ZVVOKRegisterPrinterRequest const& request);
int zvVOKWriteStartJob(ZVParameterListBuilder& out, ZVVOKStartJobRequest const& request);
int zvVOKWritePrinterInformation(ZVParameterListBuilder& out, std::wstring const& printer,
                                 std::wstring const& portName);
int zvVOKWriteDeRegisterPrinter(ZVParameterListBuilder& out, std::wstring const& printer, std::wstring const& port);
int zvVOKWriteEndJob(ZVParameterListBuilder& out, unsigned long vokJobId, std::wstring const& jobProperties,
                     unsigned long disposition);
int zvVOKWriteReleaseKey(ZVParameterListBuilder& out, unsigned long vokJobId, std::wstring const& releaseKey);
int zvVOKWriteJobInfo(ZVParameterListBuilder& out, unsigned long vokJobId, std::wstring const& jobInformation);
