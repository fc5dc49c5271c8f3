#pragma once
// Shared by the tests that run the real job manager: jobs of the test's own
// that record their steps, prompts held open until the test lets them
// close, and windows that mark the passes.
#include "ZVManagedJobIf.h"
#include "ZVPromptWindowsIf.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zvtest {

// What happened, in order, across the manager's thread and the test's.
class Recorder
{
public:
    void add(std::string event)
    {
        std::lock_guard const lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    std::vector<std::string> events() const
    {
        std::lock_guard const lock(m_mutex);
        return m_events;
    }
    bool has(std::string const& event) const
    {
        std::lock_guard const lock(m_mutex);
        return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
    }
    long count(std::string const& event) const
    {
        std::lock_guard const lock(m_mutex);
        return std::count(m_events.begin(), m_events.end(), event);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// Closed until opened, once.
class Gate
{
public:
    void open()
    {
        std::lock_guard const lock(m_mutex);
        m_open = true;
        m_condition.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_condition.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_open = false;
};

struct JobScript
{
    bool cancelInSetup = false;
    bool costPreview = false; // a post-print dialog whose cost never comes
    std::time_t nextCostPoll = 0;
    Gate* promptGate = nullptr; // the prompt stays open until it opens
    // The user's answer, given as the prompt closes.
    std::function<void()> answer = nullptr;
};

// A print job that behaves as the manager expects of one: set up once,
// its prompts once, a cancel command ends it. The pipe server's threads
// store its id and mark it while its steps run.
class FakeJob final : public ZVManagedJobIf
{
public:
    FakeJob(std::uint32_t key, JobScript script, Recorder& recorder)
        : m_key(key), m_script(std::move(script)), m_recorder(recorder)
    {
    }
    ~FakeJob() override { note("deleted id " + std::to_string(m_jobId)); }

    std::uint32_t JobKey() const override { return m_key; }
    void Setup() override
    {
        if (m_setUp)
            return;
        m_setUp = true;
        note("Setup");
        m_marked = m_script.cancelInSetup;
    }
    bool PreProcess() override
    {
        if (m_preProcessed || m_marked)
            return false;
        m_preProcessed = true;
        note("Prompt");
        if (m_script.promptGate != nullptr)
            m_script.promptGate->wait();
        if (m_script.answer)
            m_script.answer();
        return true;
    }
    bool PostProcess() override
    {
        if (!NeedsPostProcessing())
            return false;
        note("PostProcess");
        return true;
    }
    void zvHandleJobCommand(ZVJobCommand const& command) override
    {
        note("command " + std::to_string(command.command) + " " + command.featureName);
        if (command.command == kZVJobCommandCancel)
            m_marked = true;
    }
    void SetJobID(std::uint32_t jobId) override { m_jobId = jobId; }
    void MarkForRemoval() override { m_marked = true; }
    bool IsMarkedForRemoval() const override { return m_marked; }
    bool NeedsPreProcessing() const override { return !m_setUp || !m_preProcessed; }
    bool NeedsPostProcessing() const override { return m_script.costPreview && m_preProcessed && !m_marked; }
    std::time_t NextCostPoll() const override { return m_script.nextCostPoll; }

private:
    void note(std::string const& what) { m_recorder.add(std::to_string(m_key) + ": " + what); }

    std::uint32_t const m_key;
    JobScript const m_script;
    Recorder& m_recorder;
    bool m_setUp = false;
    bool m_preProcessed = false;
    std::atomic<bool> m_marked{false};
    std::atomic<std::uint32_t> m_jobId{0};
};

// Marks the passes: each begins by saving the front application and ends,
// unless a cost preview is open, by restoring it.
class FakeWindows final : public ZVPromptWindowsIf
{
public:
    explicit FakeWindows(Recorder& recorder) : m_recorder(recorder) {}

    int ExecModalDlg(ZVPrintJobDialogsIf*) override { return -1; }
    int ExecNonModalDlg(ZVPrintJobDialogsIf*) override { return -1; }
    int ExecDialogUpdate(ZVPrintJobDialogsIf*) override { return -1; }
    void WithdrawPrompt(std::uint32_t jobKey) override
    {
        m_recorder.add("withdraw " + std::to_string(jobKey));
        if (withdrawnPromptGate != nullptr)
            withdrawnPromptGate->open();
    }
    void Alert(char const*, char const*) override {}
    void AlertCause(std::string const&, char const*, char const*) override {}
    bool ConfirmAlert(char const*, char const*) override { return false; }
    ZVScreenArea WorkArea() override { return {1280, 800}; }
    void BecomeFrontMostApp() override {}
    bool AppEnding() override { return false; }
    void SaveFrontAppIfNotSelf() override
    {
        if (firstPassGate != nullptr && m_passes++ == 0)
            firstPassGate->wait();
        m_recorder.add("pass");
    }
    void RestoreFrontApp() override { m_recorder.add("restore"); }

    Gate* firstPassGate = nullptr;
    Gate* withdrawnPromptGate = nullptr; // opened as a withdrawn prompt closes

private:
    Recorder& m_recorder;
    int m_passes = 0;
};

} // namespace zvtest
