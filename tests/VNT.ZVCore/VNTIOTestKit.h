#pragma once
// What the second-revision I/O tests share: a completion handler that
// records what it gets (and may act on it), and a task that counts its runs.
#include "VNTIOInterfaces.h"

#include <functional>
#include <vector>

namespace vnttest {

struct Completion
{
    VNTZVCore::ZVIOCompletionHandlerIf::TaskType type;
    bool success;
    unsigned long bytes;
    bool operator==(Completion const&) const = default;
};

class RecordingHandler final : public VNTZVCore::ZVIOCompletionHandlerIf
{
public:
    void CompleteTask(TaskType type, bool success, unsigned long bytes) override
    {
        completions.push_back({type, success, bytes});
        if (onComplete)
            onComplete(completions.back());
    }
    void AbortTask(TaskType) override {}
    void ShutdownComplete() override {}

    std::vector<Completion> completions;
    std::function<void(Completion const&)> onComplete;
};

class CountingTask final : public VNTZVCore::ZVTaskIf
{
public:
    void DoTask() override { ++runs; }
    int runs = 0;
};

} // namespace vnttest
