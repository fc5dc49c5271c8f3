#pragma once
// Hands one print job to the local routing daemon through its REST side:
// TLS to 127.0.0.1 port 2938 from the first byte, no logon. Building the
// submitter registers the printer as an input queue and asks the queue's
// tracking mode; StartJob, WriteJobData and EndJob then upload the job's
// metadata, its content in exactly the pieces given, and the end mark.
// Every failure is thrown: std::runtime_error for the connection and the
// daemon's answers, std::logic_error for a JSON document that could not be
// written, VokPassthroughPrinter when the printer takes its jobs directly
// (nothing more then goes to the daemon). Single-threaded; every call
// blocks on the request client's waits.
#include <chrono>
#include <exception>
#include <functional>
#include <string>

class ZVKumiroSyncConnectionPoolIf;
class VokRESTJobSubmitter_Impl;

// The daemon says the printer is in passthrough mode: the job goes
// straight to the printer.
class VokPassthroughPrinter : public std::exception
{
public:
    char const* what() const noexcept override;
};

// How long the submitter waits for a daemon whose input queue is not ready
// (503) before it asks again, and how many such answers it takes before it
// gives up. The pause must end early on SIGTERM; the cancel code is read
// after each pause. Tests put in a pause of their own.
struct VokRESTWaits
{
    std::function<void(std::chrono::milliseconds)> pause;
    unsigned long notReadyLimit = 300;
};

class VokRESTJobSubmitter
{
public:
    // Connects, registers the printer and checks its tracking mode; the
    // pool, when given, lends the connection for each request.
    VokRESTJobSubmitter(std::wstring const& portName, std::wstring const& printerName, std::wstring const& printerUri,
                        std::wstring const& serverName, ZVKumiroSyncConnectionPoolIf* pool = nullptr,
                        VokRESTWaits const& waits = {});
    // As above with the print server as server name, then prepares the
    // job's metadata for StartJob().
    VokRESTJobSubmitter(std::wstring const& documentName, std::wstring const& jobGuid, std::wstring const& portName,
                        std::wstring const& printerName, std::wstring const& printerUri,
                        std::wstring const& printServer, unsigned long spoolerId,
                        std::wstring const& submittingClientName, std::wstring const& user,
                        ZVKumiroSyncConnectionPoolIf* pool = nullptr, VokRESTWaits const& waits = {});
    ~VokRESTJobSubmitter();
    VokRESTJobSubmitter(VokRESTJobSubmitter const&) = delete;
    VokRESTJobSubmitter& operator=(VokRESTJobSubmitter const&) = delete;

    // Sends the metadata prepared by the second constructor.
    void StartJob();
    // Prepares the metadata (the spooler id cut to 32 bits), then sends it.
    void StartJob(std::wstring const& documentName, std::wstring const& jobGuid, std::wstring const& portName,
                  std::wstring const& printerName, std::wstring const& printerUri, std::wstring const& printServer,
                  unsigned long spoolerId, std::wstring const& submittingClientName, std::wstring const& user);
    // Sends one piece at the number of bytes accepted so far.
    void WriteJobData(unsigned char const* data, long length);
    // Sends the end mark behind the last piece.
    void EndJob();

private:
    VokRESTJobSubmitter_Impl* m_impl;
};
