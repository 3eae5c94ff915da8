#pragma once
// The game's log: plain lines (no levels), kept in memory for the automation driver's checks,
// appended to a file in the data directory, and echoed to stderr on request.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

class Logger {
public:
    Logger() = default;
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    /// Append log lines to `path` (created with its folder); empty: no file.
    bool OpenFile(const std::string& path, std::string& error);
    void SetEcho(bool toStderr) { echo_ = toStderr; }
    /// A prefix for echoed and filed lines, so several instances in one run can be told apart.
    void SetInstanceName(std::string name) { instance_ = std::move(name); }

    void Write(std::string_view line);
    /// Lines since boot or the last Clear().
    const std::vector<std::string>& Lines() const { return lines_; }
    bool Contains(std::string_view line) const;
    void Clear() { lines_.clear(); }

private:
    std::vector<std::string> lines_;
    std::FILE* file_ = nullptr;
    bool echo_ = false;
    std::string instance_;
};

}  // namespace kx
