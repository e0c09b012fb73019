#pragma once
// Plain-text log lines with a level, to stderr and to any number of extra sinks.
//
// The log is process-wide (like an assert hook): it is the one place every layer,
// including server threads, may write to. Tests attach a MemoryLogSink to read what
// was logged. Never pass a session ticket, device identifier or key to the log.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace cagebreak {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

std::string_view LogLevelName(LogLevel level);

struct LogLine {
    LogLevel level;
    std::string text;
};

// A sink receives every line at or above the log's minimum level.
using LogSinkFn = std::function<void(const LogLine&)>;

namespace log {

void Write(LogLevel level, std::string_view text);
inline void Debug(std::string_view text) {
    Write(LogLevel::Debug, text);
}
inline void Info(std::string_view text) {
    Write(LogLevel::Info, text);
}
inline void Warning(std::string_view text) {
    Write(LogLevel::Warning, text);
}
inline void Error(std::string_view text) {
    Write(LogLevel::Error, text);
}

// Lines below this level are dropped (default Info).
void SetMinLevel(LogLevel level);
LogLevel MinLevel();
// Turns the stderr copy on or off (tests and benchmarks keep stderr quiet).
void SetStderr(bool on);

// Adds a sink; returns an id for RemoveSink.
int AddSink(LogSinkFn sink);
void RemoveSink(int id);

} // namespace log

// Collects log lines in memory while it lives. Thread-safe.
class MemoryLogSink {
public:
    explicit MemoryLogSink(LogLevel min = LogLevel::Debug);
    ~MemoryLogSink();
    MemoryLogSink(const MemoryLogSink&) = delete;
    MemoryLogSink& operator=(const MemoryLogSink&) = delete;

    std::vector<LogLine> Lines() const;
    // Number of lines at `level` or above whose text contains `needle`.
    int Count(std::string_view needle, LogLevel level = LogLevel::Debug) const;
    bool Contains(std::string_view needle) const { return Count(needle) > 0; }
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
    LogLevel min_;
    LogLevel previousMin_;
    int id_ = -1;
};

} // namespace cagebreak
