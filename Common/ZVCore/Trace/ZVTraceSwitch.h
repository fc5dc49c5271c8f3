#pragma once
// A program's trace is switched on by the presence of its trace file alone:
// an administrator makes the file in the trace folder to get a trace, and
// removes it to stop the next run from writing one.
#include <string>

// true when path is a regular file, not a link to one, that the process
// may read and write (checked on a descriptor opened read-only, without
// following a link or blocking on a FIFO).
bool zvIsTraceSwitchOn(std::string const& path);

// When zvIsTraceSwitchOn(getTracingFile(fileName)), tracing starts into it with severity filter 0 and immediate
// flushing. true when tracing started.
bool zvStartTracingWhenFilePresent(std::wstring const& fileName);

// The words for a backend's job log when the trace file getTracingFile(fileName)
// may be read by every user: the administrator made it and its mode is kept,
// but the trace holds users' names and job titles. They name the file and
// the chmod that mends it. Empty when others may not read it, or there is
// no such regular file.
std::string zvTraceFileExposure(std::wstring const& fileName);

// A program that runs as the desktop's user traces into a folder of the
// user's own, where it can roll its trace over: the trace folder is shared
// with the backends and not the user's to write. The administrator's
// switch stays the same file: when getTracingFile(fileName) is a regular
// file (whoever owns it), tracing starts into zvUserTraceFile(fileName),
// its folder made 0700 when missing, with severity filter 0 and immediate
// flushing. true when tracing started.
bool zvStartUserTracingWhenSwitched(std::wstring const& fileName);

// "$XDG_STATE_HOME/zarvelin/" and the file name (the state folder as
// zvUserBaseFolder gives it); empty when no home folder is known.
std::string zvUserTraceFile(std::wstring const& fileName);
