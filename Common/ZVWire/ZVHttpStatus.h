#pragma once
// The one reading of an HTTP status code that every client of the project
// shares: whether the server did what was asked. Whether a reply carries a
// body (1xx, 204, 304) is another question, answered where bodies are read.

// True for the 2xx class only; anything else (negative, informational,
// redirect, error, out of range) is a failure to the caller.
bool zvHttpStatusIsSuccess(long status);
