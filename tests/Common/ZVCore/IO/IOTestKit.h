/*
 * RecordingHandler stands in for a real completion handler, so a test can later compare its three
 * records with plain vector and count checks. Completion has a defaulted ==, which lets whole
 * vectors of completions be compared in one EXPECT_EQ. LoggingTask appends to a log vector that
 * the caller owns, so several tasks can share one log and the order they ran in can be checked.
 */
#pragma once
// What the I/O tests share: a completion handler that records what it gets
// (and may act on it), and a task that logs its runs.
#include "ZVIOInterfaces.h"

#include <functional>
#include <string>
#include <vector>

namespace zvtest {

struct Completion
{
    ZVIOCompletionHandlerIf::TaskType type;
    bool success;
    unsigned long bytes;
    bool operator==(Completion const&) const = default;
};

inline constexpr auto kRead = ZVIOCompletionHandlerIf::eRead;
inline constexpr auto kWrite = ZVIOCompletionHandlerIf::eWrite;
// -1 converted to unsigned long, so every bit is set.
inline constexpr unsigned long kFailedBytes = static_cast<unsigned long>(-1L);

class RecordingHandler final : public ZVIOCompletionHandlerIf
{
public:
    void CompleteTask(TaskType type, bool success, unsigned long bytes) override
    {
        completions.push_back({type, success, bytes});
        // The hook runs only after the record has been added, so it sees the new entry as
        // completions.back() and can act on the full list.
        if (onComplete)
            onComplete(completions.back());
    }
    void AbortTask(TaskType type) override { aborted.push_back(type); }
    void ShutdownComplete() override { ++shutdowns; }

    std::vector<Completion> completions;
    std::vector<TaskType> aborted;
    int shutdowns = 0;
    std::function<void(Completion const&)> onComplete;
};

class LoggingTask final : public ZVTaskIf
{
public:
    // Only a reference to the log is kept, so the log must outlive the task.
    LoggingTask(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void DoTask() override
    {
        m_log.push_back(m_name);
        // The name is logged before then runs, so anything then does shows up in the log after
        // this entry.
        if (then)
            then();
    }
    std::function<void()> then;

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

} // namespace zvtest
