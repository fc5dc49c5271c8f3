/*
 * Turns each request of the local routing daemon into an ordered parameter list. Every public
 * writer builds a brace list of Parameter values with the small factories below, and write hands
 * them to the builder one by one, in list order. Optional values travel with present set to false,
 * so they are skipped rather than written and the daemon sees them as missing, not empty. The
 * first non-zero builder code stops the list and is returned.
 */
#include "LocalVOKRequests.h"

#include <cwchar>
#include <initializer_list>

namespace {
// One parameter of a request; the optional ones carry `present`.
struct Parameter
{
    wchar_t const* name;
    enum Kind
    {
        eText,
        eNumber,
        eFlag
    } kind;
    // Used only for eText. It is a borrowed pointer, so the text must outlive the write call that
    // reads it.
    wchar_t const* text = nullptr;
    unsigned long number = 0;
    bool flag = false;
    bool present = true;
};

// Keeps value.c_str(), a pointer into the caller's string. Every caller passes a request member or
// an argument, and these live until write returns.
Parameter text(wchar_t const* name, std::wstring const& value)
{
    return {.name = name, .kind = Parameter::eText, .text = value.c_str()};
}

Parameter optionalText(wchar_t const* name, wchar_t const* value)
{
    // Null and empty both count as absent, so neither nullptr nor "" is sent.
    bool const present = value != nullptr && *value != L'\0';
    return {.name = name, .kind = Parameter::eText, .text = value, .present = present};
}

Parameter number(wchar_t const* name, unsigned long value, bool present = true)
{
    return {.name = name, .kind = Parameter::eNumber, .number = value, .present = present};
}

Parameter flag(wchar_t const* name, bool value)
{
    return {.name = name, .kind = Parameter::eFlag, .flag = value};
}

int add(ZVParameterListBuilder& out, Parameter const& parameter)
{
    switch (parameter.kind) {
    case Parameter::eText:
        return out.AddParameter(parameter.name, parameter.text);
    case Parameter::eNumber:
        return out.AddParameter(parameter.name, parameter.number);
    case Parameter::eFlag:
        return out.AddParameter(parameter.name, parameter.flag);
    }
    // Reached only if kind holds a value outside the three cases above.
    return 5;
}

int write(ZVParameterListBuilder& out, std::initializer_list<Parameter> parameters)
{
    // An absent parameter counts as 0, so a left-out value never stops the list. If the third
    // present parameter fails, its code is returned and the fourth is never written.
    for (Parameter const& parameter : parameters)
        if (int const code = parameter.present ? add(out, parameter) : 0; code != 0)
            return code;
    return 0;
}

// An empty port means the raw printing port; anything else is read as a
// decimal number, as far as it is one.
unsigned long portNumber(std::wstring const& port)
{
    // "515" gives 515 and "515x" also gives 515, while "x" gives 0. A value too large for unsigned
    // long gives ULONG_MAX, as wcstoul does.
    return port.empty() ? 9100 : std::wcstoul(port.c_str(), nullptr, 10);
}
} // namespace

int zvVOKWriteRegisterJob(ZVParameterListBuilder& out, ZVVOKRegisterJobRequest const& request)
{
    // JobGroupID is sent only when it is non-zero. The four optional texts are sent only when they
    // are non-null and non-empty.
    return write(out, {number(L"JobId", request.spoolerJobId), text(L"VOKJobGUID", request.jobGuid),
                       text(L"Printer", request.printerName), flag(L"PageCount", request.doPageCount),
                       flag(L"CostPreview", request.needCostPreview), optionalText(L"PrimaryID", request.primaryId),
                       optionalText(L"SecondaryID", request.secondaryId),
                       optionalText(L"SubmitAccount", request.accountName),
                       optionalText(L"SubmitAccountType", request.accountType),
                       number(L"JobGroupID", request.jobGroupId, request.jobGroupId != 0)});
}

int zvVOKWriteRegisterPrinter(ZVParameterListBuilder& out, ZVVOKRegisterPrinterRequest const& request)
{
    // With queue "q1" and port "515", only Queue is sent. With both empty, Queue is skipped as
    // empty text and PortNumber goes as 9100.
    bool const byQueue = !request.queue.empty();
    // The printer name is written three times, as Printer, DeviceName and PortName. Virtual is
    // always false.
    return write(out, {text(L"Printer", request.printer), text(L"DeviceName", request.printer),
                       text(L"PortName", request.printer), text(L"Host", request.host),
                       optionalText(L"Queue", request.queue.c_str()),
                       number(L"PortNumber", portNumber(request.port), !byQueue),
                       text(L"Manufacturer", request.manufacturer), text(L"Model", request.model),
                       flag(L"HoldPortOpen", request.holdPortOpen), flag(L"Virtual", false)});
}

int zvVOKWriteStartJob(ZVParameterListBuilder& out, ZVVOKStartJobRequest const& request)
{
    // The workstation is sent twice, once as PrintServer and once as ClientWorkstation.
    return write(out, {number(L"JobId", request.jobId), text(L"PrintServer", request.workstation),
                       text(L"Printer", request.printerName), text(L"PortName", request.printerPort),
                       text(L"SubmitAccount", request.userId), text(L"DocumentName", request.documentName),
                       text(L"ClientWorkstation", request.workstation)});
}

int zvVOKWritePrinterInformation(ZVParameterListBuilder& out, std::wstring const& printer, std::wstring const& portName)
{
    return write(out, {text(L"Printer", printer), text(L"PortName", portName)});
}

int zvVOKWriteDeRegisterPrinter(ZVParameterListBuilder& out, std::wstring const& printer, std::wstring const& port)
{
    // Writes the same two keys, in the same order, as zvVOKWritePrinterInformation.
    return write(out, {text(L"Printer", printer), text(L"PortName", port)});
}

int zvVOKWriteEndJob(ZVParameterListBuilder& out, unsigned long vokJobId, std::wstring const& jobProperties,
                     unsigned long disposition)
{
    // Disposition is always sent, even when it is 0; unlike JobGroupID it has no absent case.
    return write(out, {number(L"VOKJobId", vokJobId), text(L"JobProperties", jobProperties),
                       number(L"Disposition", disposition)});
}

int zvVOKWriteReleaseKey(ZVParameterListBuilder& out, unsigned long vokJobId, std::wstring const& releaseKey)
{
    return write(out, {number(L"VOKJobId", vokJobId), text(L"ReleaseKey", releaseKey)});
}

int zvVOKWriteJobInfo(ZVParameterListBuilder& out, unsigned long vokJobId, std::wstring const& jobInformation)
{
    return write(out, {number(L"VOKJobId", vokJobId), text(L"JobInformation", jobInformation)});
}
