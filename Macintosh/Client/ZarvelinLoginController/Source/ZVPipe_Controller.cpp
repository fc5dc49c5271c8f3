/*
 * Accepts backend connections on a loopback TCP port and runs each on its own ZVPipe_Job thread,
 * keyed by a rising connection number in a map that m_jobMapMutex guards. The accepting thread's
 * loop binds the first free port of the range. It then polls the listener with a timeout set by
 * the earliest connection deadline, ends overdue connections, admits newcomers by peer uid and
 * free place, and joins jobs that have finished. A job thread that ends calls PipeJobComplete,
 * which moves its entry to m_finishedJobs and wakes the loop to join it. The job manager's answers
 * reach jobs through SetLoginInfo by the same key.
 */
#include "ZVPipe_Controller.h"

#include "ZVBackendRights.h"
#include "ZVPipe_Job.h"
#include "ZVPipe_PeerCheck.h"
#include "ZVPipe_PlaceRule.h"
#include "ZVPipe_PortHolders.h"
#include "zvCException.h"
#include "zvCFunctionTracer.h"
#include "zvErrorLog.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

[[noreturn]] void throwSocketFailure(char const* message, unsigned port)
{
    // errno is read as the first message argument, so it must still hold the failed call's value
    // when this is called.
    zvCException error(-3, message, __FILE__, __LINE__);
    error.zvAddMsg(errno);
    error.zvAddMsg(static_cast<int>(port));
    throw error;
}

// The user named by cups-files.conf, as the backends take it.
bool isCupsUser(uid_t uid)
{
    // The CUPS user is looked up on every call; an unknown name gives null, and then no uid
    // matches.
    passwd const* const cups = ::getpwnam(zvCupsUser().c_str());
    return cups != nullptr && uid == cups->pw_uid;
}

// The users whose programs may talk to this session's controller: root,
// the CUPS user that runs the backends, and the session's own user. The
// user database is read only when the cheap answers do not decide.
bool isServedUser(uid_t uid)
{
    // The short-circuit order tests root and this process's own uid first, so the user database is
    // read only for any other uid.
    return uid == 0 || uid == ::geteuid() || isCupsUser(uid);
}

// Under the condition the rule named: a connection that has meanwhile made
// its request, or finished the frame it owed, keeps its place.
bool endForRoom(ZVPipe_ConnectionSocket& connection, ZVPipe_Room const& room)
{
    // The conditional Abort calls check and end under the socket's lock, so a connection that has
    // made its request or finished its frame since the rule looked returns false and keeps its
    // place.
    switch (room.reason) {
    case ZVPipe_RoomReason::kNoJobRequest:
        return connection.AbortIfNoJobRequest();
    case ZVPipe_RoomReason::kStalled:
        // A stalled verdict with no owingSince ends nothing.
        return room.owingSince && connection.AbortIfOwingSince(*room.owingSince);
    case ZVPipe_RoomReason::kAboveShare:
        break;
    }
    // A connection above its share is ended whatever its state.
    connection.Abort();
    return true;
}

} // namespace

ZVPipe_Controller::ZVPipe_Controller(ZVPrintJobManagerIf& manager, ZVPipe_ServerTiming timing,
                                     std::function<bool()> installationReplaced)
    : ZVSocketPThread("ZVPipeCtrlThread"), m_manager(manager), m_timing(timing),
      m_installationReplaced(std::move(installationReplaced))
{
}

ZVPipe_Controller::~ZVPipe_Controller()
{
    // Jobs hold a reference to this controller, so they are stopped and joined here, before it is
    // gone.
    zvTerminate();
}

int ZVPipe_Controller::zvInitialize()
{
    return zvStartTraced("ZVPipe_Controller::zvInitialize");
}

int ZVPipe_Controller::zvTerminate()
{
    int result = 0;
    zvCFunctionTracer tracer("ZVPipe_Controller::zvTerminate", &result, zvCFunctionTracer::eZVRetInt);
    // Cleared before the thread is told to stop, so stopping() is true at serve's next check.
    m_running = false;
    ZVSocketPThread::zvTerminate();
    if (m_iPipeServerSocket)
        ::shutdown(m_iPipeServerSocket.get(), SHUT_RDWR);
    m_iPipeServerSocket.reset();
    // Jobs are stopped last, once the listener is closed.
    stopEveryJob();
    return result;
}

void ZVPipe_Controller::SetLoginInfo(unsigned connectionKey, EPipe_CancelType cancelType, ZVPipe_LoginInfo const* info)
{
    // The lock is held while forwarding, so the job cannot be moved to the finished list and freed
    // in the meantime.
    std::lock_guard const lock(m_jobMapMutex);
    auto const found = m_jobs.find(connectionKey);
    if (found != m_jobs.end())
        found->second->SetLoginInfo(cancelType, info);
}

void ZVPipe_Controller::PipeJobComplete(unsigned connectionKey)
{
    std::lock_guard const lock(m_jobMapMutex);
    auto const found = m_jobs.find(connectionKey);
    // An unknown key was already taken out by stopEveryJob, which joins that thread itself.
    if (found == m_jobs.end())
        return;
    // The caller is the job's own thread and cannot join itself, so the entry is parked for the
    // accepting thread, which the wake-up sends to reapFinishedJobs.
    m_finishedJobs.push_back(std::move(found->second));
    m_jobs.erase(found);
    zvWakeup();
}

bool ZVPipe_Controller::AnswerAwaited(unsigned connectionKey)
{
    std::lock_guard const lock(m_jobMapMutex);
    auto const found = m_jobs.find(connectionKey);
    return found != m_jobs.end() && found->second->connection().AwaitsAnswer();
}

unsigned ZVPipe_Controller::CupsJobId(unsigned connectionKey)
{
    std::lock_guard const lock(m_jobMapMutex);
    auto const found = m_jobs.find(connectionKey);
    // An unknown key reads 0, the same as a job whose CUPS number is not known.
    return found != m_jobs.end() ? found->second->cupsJobId() : 0;
}

// A request whose backend has gone counts no more, even while its thread
// still waits for the job manager.
bool ZVPipe_Controller::PromptsGoUnanswered()
{
    auto const now = ZVPipe_ConnectionSocket::Clock::now();
    std::lock_guard const lock(m_jobMapMutex);
    return std::any_of(m_jobs.begin(), m_jobs.end(), [now](auto const& entry) {
        // Both tests are needed: Unanswered stays true after the connection has ended. With a 60 s
        // answer wait, a request made at 0 s whose backend still reads makes a new request at 61 s
        // count as unanswered.
        return entry.second->connection().Unanswered(now) && entry.second->connection().AwaitsAnswer();
    });
}

long ZVPipe_Controller::zvThreadRun()
{
    zvCFunctionTracer tracer("ZVPipe_Controller::zvThreadRun", nullptr, zvCFunctionTracer::eZVRetNone);
    // zvBroadcastShutdown runs however serve ends, whether it returns or throws.
    zvServeTraced(tracer, [this] { serve(); });
    zvBroadcastShutdown();
    return 0;
}

void ZVPipe_Controller::serve()
{
    m_running = true;
    // It returns without a listener only when a stop came first, and this exception then ends
    // serve.
    zvSetupServerSocket();
    if (!m_iPipeServerSocket) {
        zvCException error(-1, "Invalid Pipe server listen socket. Proper init required. m_strThreadName='%1'.",
                           __FILE__, __LINE__);
        error.zvAddMsg(m_strThreadName);
        throw error;
    }
    // Checked before every wait too: a wake-up drained below may have been
    // the stop's own.
    while (!stopping()) {
        // With no deadline, the wait is -1 and has no timeout; otherwise the loop wakes in time to
        // end the connection that is due.
        ZVSocketPThreadWait const wait = zvWaitForSockets(m_iPipeServerSocket.get(), POLLIN, untilNextDeadline());
        if (stopping())
            break;
        // This runs on every pass, whatever woke the poll, because a deadline can pass during any
        // wait.
        endOverdueConnections();
        if (wait.result < 0) {
            zvErrorLog().LogPrintf("Got socket error from poll. Will wait and continue. errno = %d", errno);
            zvSleepUnlessWoken(m_timing.pollErrorPause);
            continue;
        }
        // One connection is accepted per pass.
        if (wait.socketEvents != 0)
            HandlePrintJob();
        if (wait.wokenUp) {
            // The wake-up is drained before reaping, so a PipeJobComplete that comes after the
            // drain leaves a wake-up pending and is reaped on the next pass.
            zvDrainWakeup();
            reapFinishedJobs();
        }
    }
    zvErrorLog().LogPrintf("Shutdown signal detected - exiting.");
}

// The running flag is set by the thread itself as it starts, so a stop
// that came first is known by the thread's state.
bool ZVPipe_Controller::stopping()
{
    return !m_running || zvThreadState() == kThreadStopping;
}

void ZVPipe_Controller::zvSetupServerSocket()
{
    zvCFunctionTracer tracer("ZVPipe_Controller::zvSetupServerSocket", nullptr, zvCFunctionTracer::eZVRetNone);
    std::string holders;
    while (!stopping()) {
        // Each round tries every port in order, and the first that binds wins.
        for (unsigned port = kPipe_PortStart; port < kPipe_PortStart + kPipe_PortsInAll; ++port) {
            try {
                zvInitServerSocket(port);
                m_port = port;
                tracer.Trace("listening on port", port, true);
                return;
            } catch (zvCException& error) {
                tracer.Trace(error, "");
            }
        }
        tracer.Trace("Run out of ports. Will sleep 2 secs and try again.", false);
        // The holders string outlives the rounds, so the log records them once and again only when
        // they change.
        traceHolders(holders);
        zvSleepUnlessWoken(m_timing.portRetry);
    }
}

// Once, and again whenever they change: the round repeats every few
// seconds for as long as the ports stay taken.
void ZVPipe_Controller::traceHolders(std::string& traced)
{
    std::string const holders = zvPipePortHolders();
    if (holders == traced)
        return;
    traced = holders;
    zvErrorLog(eZVSeverityError)
        .LogPrintf("Every pipe port %d-%d is taken, so no print job reaches this controller. Held by %s.",
                   kPipe_PortStart, kPipe_PortStart + kPipe_PortCount, holders.c_str());
}

void ZVPipe_Controller::zvInitServerSocket(unsigned port)
{
    // A non-blocking listener keeps accept from blocking the loop when a connection vanishes
    // between poll and accept; SOCK_CLOEXEC keeps the descriptor from child programs.
    ZVScopedFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener)
        throwSocketFailure("Failed to create Pipe server socket. errno=%1.", port);
    int const on = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // The listener binds to loopback only, so no other host can connect.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throwSocketFailure("Failed to bind Pipe server socket. errno=%1 nPort=%2", port);
    if (::listen(listener.get(), 128) != 0)
        throwSocketFailure("Failed to listen on Pipe server socket. errno=%1 nPort=%2", port);
    // The member is set only on full success; on a throw, the local ZVScopedFd closes the
    // half-made socket.
    m_iPipeServerSocket = std::move(listener);
}

int ZVPipe_Controller::zvAcceptPrintJobConn(ZVScopedFd& socket)
{
    // The peer address is not asked for: the owner is found from the socket itself in admits.
    socket.reset(::accept4(m_iPipeServerSocket.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (socket)
        return 0;
    zvErrorLog().LogPrintf("Accept failed. errno=%d.", errno);
    return -3;
}

bool ZVPipe_Controller::admits(int socket, uid_t& owner)
{
    // A peer whose owner cannot be found is refused like one of another user; the caller's socket
    // then closes unread.
    if (!zvPipeFindPeerOwner(socket, owner) || !isServedUser(owner)) {
        zvErrorLog().LogPrintf("Pipe connection from another user refused.");
        return false;
    }
    // makeRoom reads the map and may end an entry, so it runs under the map's lock.
    std::lock_guard const lock(m_jobMapMutex);
    if (!makeRoom(owner)) {
        zvErrorLog().LogPrintf("Too many pipe connections - refused.");
        return false;
    }
    return true;
}

bool ZVPipe_Controller::makeRoom(uid_t newcomer)
{
    // Ended connections still in the map are leaving: their reads return
    // at once, so they hold no place.
    std::vector<ZVPipe_Place> places;
    // Only live connections count; each place records what the rule weighs.
    for (auto const& [key, job] : m_jobs)
        if (!job->connection().Aborted())
            places.push_back({.key = key,
                              .owner = job->owner(),
                              .owingSince = job->connection().OwingSince(),
                              .jobRequested = job->connection().MadeJobRequest()});
    // With a maximum of 8 and 7 live connections, the newcomer is admitted and nobody is ended.
    if (places.size() < m_timing.maxConnections)
        return true;
    std::optional<ZVPipe_Room> const room = zvPipeRoomFor(newcomer, places, m_timing.share());
    if (!room)
        return false;
    ZVPipe_Job& job = *m_jobs.at(room->key);
    // When the chosen connection changed state meanwhile, the newcomer is refused rather than
    // another place being sought.
    if (!endForRoom(job.connection(), *room))
        return false;
    unsigned const owner = static_cast<unsigned>(job.owner());
    if (room->reason == ZVPipe_RoomReason::kNoJobRequest)
        zvErrorLog().LogPrintf(
            "Pipe connection %u of uid %u, which made no job request, ended for a new one of uid %u.", room->key, owner,
            static_cast<unsigned>(newcomer));
    else
        zvErrorLog().LogPrintf(
            "Pipe connection %u of uid %u, above its share of %u places, ended for a new one of uid %u.", room->key,
            owner, m_timing.share(), static_cast<unsigned>(newcomer));
    return true;
}

std::chrono::milliseconds ZVPipe_Controller::untilNextDeadline()
{
    std::optional<ZVPipe_ConnectionSocket::Clock::time_point> earliest;
    {
        std::lock_guard const lock(m_jobMapMutex);
        for (auto const& [key, job] : m_jobs)
            if (auto const deadline = job->connection().Deadline(); deadline && (!earliest || *deadline < *earliest))
                earliest = deadline;
    }
    // -1 tells the wait to block until a socket event or wake-up.
    if (!earliest)
        return std::chrono::milliseconds(-1);
    // Rounding up keeps the wait from ending early: 2.3 ms left waits 3 ms, not 2, which would
    // wake before the deadline and poll again. A deadline already past clamps to 0.
    auto const left = std::chrono::ceil<std::chrono::milliseconds>(*earliest - ZVPipe_ConnectionSocket::Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

void ZVPipe_Controller::endOverdueConnections()
{
    auto const now = ZVPipe_ConnectionSocket::Clock::now();
    std::lock_guard const lock(m_jobMapMutex);
    for (auto const& [key, job] : m_jobs) {
        // Read before the abort only to choose which reason is logged.
        bool const unanswered = job->connection().Unanswered(now);
        // An ended connection stays in the map until its own thread calls PipeJobComplete.
        if (!job->connection().AbortIfDue(now))
            continue;
        if (unanswered)
            zvErrorLog().LogPrintf("Pipe connection %u waited past the answer wait for the user's answer - ended.",
                                   key);
        else
            zvErrorLog().LogPrintf(
                "Pipe connection %u did not finish its frame or make its job request in time - ended.", key);
    }
}

void ZVPipe_Controller::HandlePrintJob()
{
    ZVScopedFd socket;
    if (zvAcceptPrintJobConn(socket) != 0) {
        zvErrorLog().LogPrintf("Failed to accept print job connection.");
        return;
    }
    uid_t owner = 0;
    // A refused socket closes when it leaves scope here.
    if (admits(socket.get(), owner))
        startJob(std::move(socket), owner);
}

void ZVPipe_Controller::startJob(ZVScopedFd socket, uid_t owner)
{
    // Keys are drawn only on the accepting thread, so the counter needs no lock; 0 is not given
    // out until the counter wraps.
    unsigned const key = m_nextConnectionKey++;
    // The message client is read now, so a later SetMessageClient reaches only later connections.
    auto job = std::make_unique<ZVPipe_Job>(*this, key, std::move(socket), owner, m_messages.load());
    ZVPipe_Job* const started = job.get();
    {
        std::lock_guard const lock(m_jobMapMutex);
        // The entry exists before the thread starts, so a thread that ends at once still finds it
        // in PipeJobComplete.
        m_jobs.emplace(key, std::move(job));
    }
    // A connection that cannot get its thread is closed and forgotten.
    if (started->zvInitialize() != 0) {
        std::lock_guard const lock(m_jobMapMutex);
        // Erasing destroys the job, whose destructor terminates its thread and closes the socket.
        m_jobs.erase(key);
    }
}

void ZVPipe_Controller::reapFinishedJobs()
{
    std::vector<std::unique_ptr<ZVPipe_Job>> finished;
    {
        std::lock_guard const lock(m_jobMapMutex);
        // The list is taken under the lock, and the joins happen outside it, so running job
        // threads can take the lock meanwhile.
        finished.swap(m_finishedJobs);
    }
    for (auto& job : finished)
        job->ZVSocketPThread::zvTerminate();
}

void ZVPipe_Controller::stopEveryJob()
{
    std::vector<std::unique_ptr<ZVPipe_Job>> running;
    {
        std::lock_guard const lock(m_jobMapMutex);
        // Every entry leaves the map under the lock, so SetLoginInfo and PipeJobComplete no longer
        // find them.
        for (auto& [key, job] : m_jobs) {
            // A read inside a frame waits for no wake-up: the shut-down
            // socket ends it.
            job->connection().Abort();
            job->zvSignalShutdown();
            running.push_back(std::move(job));
        }
        m_jobs.clear();
    }
    // These joins happen outside the lock: an ending thread calls PipeJobComplete, which takes it
    // and then finds no entry.
    for (auto& job : running)
        job->ZVSocketPThread::zvTerminate();
    // Jobs that finished before the stop are joined as well.
    reapFinishedJobs();
}
