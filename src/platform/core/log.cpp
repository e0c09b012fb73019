/*
 * Sends each accepted log line to stderr and to the registered sinks, in id order. One mutex
 * guards the minimum level, the stderr switch and the sink table, and Write holds it while the
 * sinks run. A sink must therefore not call back into the log functions, because the mutex is not
 * recursive. The memory sink registers itself on construction and guards its lines with a second
 * mutex, taken after the log's.
 */
#include "platform/core/log.h"

#include <cstdio>
#include <map>

namespace cagebreak {

std::string_view LogLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    }
    return "?";
}

namespace {

struct LogState {
    std::mutex mutex;
    LogLevel min = LogLevel::Info;
    bool toStderr = true;
    int nextId = 1;
    std::map<int, LogSinkFn> sinks;
};

// A function-local static is built on first use, so code running during static initialisation can
// already log.
LogState& State() {
    static LogState state;
    return state;
}

} // namespace

namespace log {

void Write(LogLevel level, std::string_view text) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    if (level < s.min) {
        return;
    }
    LogLine line{level, std::string(text)};
    // One line per entry: embedded newlines would let outside text forge log lines.
    for (char& c : line.text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    if (s.toStderr) {
        std::string_view name = LogLevelName(level);
        std::fprintf(stderr, "[%.*s] %s\n", static_cast<int>(name.size()), name.data(), line.text.c_str());
    }
    for (auto& [id, sink] : s.sinks) {
        sink(line);
    }
}

void SetMinLevel(LogLevel level) {
    std::lock_guard lock(State().mutex);
    State().min = level;
}

LogLevel MinLevel() {
    std::lock_guard lock(State().mutex);
    return State().min;
}

void SetStderr(bool on) {
    std::lock_guard lock(State().mutex);
    State().toStderr = on;
}

int AddSink(LogSinkFn sink) {
    std::lock_guard lock(State().mutex);
    // Ids count up from 1 and are not reused after removal.
    int id = State().nextId++;
    State().sinks.emplace(id, std::move(sink));
    return id;
}

void RemoveSink(int id) {
    std::lock_guard lock(State().mutex);
    State().sinks.erase(id);
}

} // namespace log

MemoryLogSink::MemoryLogSink(LogLevel min) : min_(min), previousMin_(log::MinLevel()) {
    // Only lowers the process-wide level. A stricter sink leaves it alone and drops the milder
    // lines in its own callback.
    if (min < previousMin_) {
        log::SetMinLevel(min);
    }
    id_ = log::AddSink([this](const LogLine& line) {
        if (line.level < min_) {
            return;
        }
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}

MemoryLogSink::~MemoryLogSink() {
    // Removal waits for the log mutex, so no Write can still be using this object once it returns.
    log::RemoveSink(id_);
    log::SetMinLevel(previousMin_);
}

std::vector<LogLine> MemoryLogSink::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

int MemoryLogSink::Count(std::string_view needle, LogLevel level) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const LogLine& line : lines_) {
        if (line.level >= level && line.text.find(needle) != std::string::npos) {
            ++n;
        }
    }
    return n;
}

void MemoryLogSink::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

} // namespace cagebreak
