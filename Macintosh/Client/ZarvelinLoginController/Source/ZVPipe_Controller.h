#pragma once
// The login controller's end of the pipe to the backends: it listens on
// the first free port of 127.0.0.1:1950-1960 (all taken: traces who holds
// them and tries again after the retry wait), serves each accepted connection on a ZVPipe_Job thread
// and routes the print jobs' answers to them. It serves only connections
// whose other end belongs to root, to the CUPS user (the "User" line of
// cups-files.conf, as the backends read it) or to this process's user, and
// at most maxConnections at once. A connection that owes a frame past its
// deadline, or has made no job request within the first-frame wait, is
// ended by the accepting thread; when every place is taken, a connection
// without a job request, else a stalled one or one of a user above its
// share, makes room for a new one (ZVPipe_PlaceRule.h), and with none to
// make room the new one is closed unread. So clients that never finish
// their frames or never make a request cannot keep a backend from an
// answer, and idle connections, even of the account the backends run as,
// never keep a backend out.
//
// Prompts nobody answers: the session's print jobs are prompted one after
// the other, so while a prompt stays open every later job request waits
// behind it, and each backend would wait its whole answer wait
// ("LoginAnswerTimeout") before it holds its job, the next job of the
// queue with it. Once a job request has waited past that wait without an
// answer while its backend still waits, nobody is answering: every new job
// request is then answered at once as unanswered
// (ePipe_CancelType_Unanswered), and its backend holds its job as for a
// prompt left unanswered. The user is seen again when the prompt is
// answered or closed, and the next request is prompted. So one user's
// unanswered prompts delay the queue by one answer wait, not one per job.
// A prompt lives only while its backend waits: when a connection ends with
// its answer owed (the backend's own wait is over, its job was cancelled,
// cupsd ended it), its job is withdrawn from the job manager at once, so
// its window closes, and a released job is prompted anew rather than held
// for the old prompt. A request that still waits once the answer wait and
// a margin are over is ended, whoever holds it: a backend has given up by
// then, so no program keeps its places with requests nobody answers.
// A controller whose installation was replaced (installationReplaced, asked
// as each connection names its user) is no job's controller any more: it
// answers that it is not the user's, and the backend looks for another.
#include "ZVPipeConstants.h"
#include "ZVPipe_ServerTiming.h"
#include "ZVPrintJobManagerIf.h"
#include "ZVScopedFd.h"
#include "ZVSocketPThread.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ZVMessageClientIf;
class ZVPipe_Job;

class ZVPipe_Controller : public ZVSocketPThread, public ZVPipeAnswerIf
{
public:
    // installationReplaced, when given, is asked on a connection's thread.
    explicit ZVPipe_Controller(ZVPrintJobManagerIf& manager, ZVPipe_ServerTiming timing = {},
                               std::function<bool()> installationReplaced = {});
    ~ZVPipe_Controller() override;

    // Wake-up pair and thread: 0, the zvCException code, or -2.
    int zvInitialize();
    int zvTerminate();

    // Routes a print job's answer to the connection; an unknown key (the
    // connection has ended) drops it.
    void SetLoginInfo(unsigned connectionKey, EPipe_CancelType cancelType, ZVPipe_LoginInfo const* info) override;
    // False for an unknown key (the connection has ended).
    bool AnswerAwaited(unsigned connectionKey) override;
    unsigned CupsJobId(unsigned connectionKey) override;
    // From a connection's thread as it ends: the entry leaves the map and
    // the thread is joined by the accepting thread.
    void PipeJobComplete(unsigned connectionKey);

    // True while a job request has waited past the answer wait without an
    // answer and its backend still waits: nobody answers the prompts.
    bool PromptsGoUnanswered();
    // True when this controller takes no more jobs: the installation it
    // started from was replaced.
    bool InstallationReplaced() const { return m_installationReplaced && m_installationReplaced(); }

    // New connections get the message client set last (null: none).
    void SetMessageClient(ZVMessageClientIf* messages) { m_messages = messages; }
    // The bound port, 0 until one is bound.
    unsigned port() const { return m_port; }
    ZVPrintJobManagerIf& manager() const { return m_manager; }
    ZVPipe_ServerTiming const& timing() const { return m_timing; }

    long zvThreadRun() override;

private:
    void serve();
    bool stopping();
    void zvSetupServerSocket();
    // Traces who holds the ports when it differs from traced, which it
    // then becomes.
    void traceHolders(std::string& traced);
    // Throws zvCException -3 when the port cannot be bound.
    void zvInitServerSocket(unsigned port);
    void HandlePrintJob();
    int zvAcceptPrintJobConn(ZVScopedFd& socket);
    // Sets owner to the uid at the far end when the connection is served.
    bool admits(int socket, uid_t& owner);
    // Under the job-map mutex: true when a place is free or was freed for
    // a newcomer of that uid.
    bool makeRoom(uid_t newcomer);
    // The earliest deadline of a connection that owes a frame, as a wait.
    std::chrono::milliseconds untilNextDeadline();
    void endOverdueConnections();
    void startJob(ZVScopedFd socket, uid_t owner);
    // Joins and frees the connections that have ended.
    void reapFinishedJobs();
    void stopEveryJob();

    ZVPrintJobManagerIf& m_manager;
    ZVPipe_ServerTiming const m_timing;
    std::function<bool()> const m_installationReplaced;
    std::atomic<bool> m_running{false};
    std::mutex m_jobMapMutex;
    std::map<unsigned, std::unique_ptr<ZVPipe_Job>> m_jobs;
    std::vector<std::unique_ptr<ZVPipe_Job>> m_finishedJobs;
    ZVScopedFd m_iPipeServerSocket;
    unsigned m_nextConnectionKey = 1;
    std::atomic<unsigned> m_port{0};
    std::atomic<ZVMessageClientIf*> m_messages{nullptr};
};
