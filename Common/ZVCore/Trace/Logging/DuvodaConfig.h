#pragma once
#include <string>

// Duvoda: the log writer under the trace facility (its settings, writers and rolling files).
namespace Duvoda {

// A writer writes records whose level is at least its own; a writer at Off
// keeps its file closed. Values outside All..Off may reach a writer and are
// printed as "UNKNOWN".
enum class Level : int
{
    All = 0,
    Trace = 1,
    Debug = 2,
    Info = 3,
    Warn = 4,
    Error = 5,
    Fatal = 6,
    Off = 7
};

// Settings of one file writer. A size limit or a file count of 0 disables
// the roll-over. The text is carried along and not read.
struct Config
{
    std::string filePath;
    Level level = Level::All;
    long maxFileSize = 0;
    int maxRollingFiles = 0;
    int extendedFormat = 1;
    std::string text;
};

} // namespace Duvoda
