#pragma once
// A program traces only when its trace file is already there: the user (or
// support) switches tracing on by creating the file in the trace folder
// (getTracingFile) and off by removing it, without touching settings.

// Starts tracing on the file, every record passing and flushed at once,
// when it exists and can be opened for reading and writing. True when it
// did; otherwise nothing is traced and no file is made.
bool zvStartTracingIfFileExists(wchar_t const* fileName);
