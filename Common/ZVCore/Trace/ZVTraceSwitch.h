#pragma once
// A program's trace is switched on by the presence of its trace file alone:
// an administrator makes the file in the trace folder to get a trace, and
// removes it to stop the next run from writing one.
#include <string>

// When getTracingFile(fileName) can be opened for reading and writing,
// tracing starts into it with severity filter 0 and immediate flushing.
// true when tracing started.
bool zvStartTracingWhenFilePresent(std::wstring const& fileName);
