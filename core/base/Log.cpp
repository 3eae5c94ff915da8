/*
 * Stores each line in memory as given, then writes it, prefixed with any instance name, to the
 * open file and to stderr if echo is on.
 */
#include "core/base/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kx {

Logger::~Logger() {
    if (file_) std::fclose(file_);
}

bool Logger::OpenFile(const std::string& path, std::string& error) {
    if (file_) std::fclose(file_);
    // Cleared before anything can fail, so neither a later write nor the destructor touches the
    // closed handle.
    file_ = nullptr;
    if (path.empty()) return true;
    std::error_code ec;
    const auto dir = std::filesystem::path(path).parent_path();
    // An error here is not reported directly; a folder that is still missing makes fopen fail
    // below.
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    file_ = std::fopen(path.c_str(), "a");
    if (!file_) {
        error = "cannot open log file " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void Logger::Write(std::string_view line) {
    lines_.emplace_back(line);
    if (!file_ && !echo_) return;
    const std::string shown =
        instance_.empty() ? std::string(line) : "[" + instance_ + "] " + std::string(line);
    if (file_) {
        std::fprintf(file_, "%s\n", shown.c_str());
        // Flushed per line so the file is current even if the process dies.
        std::fflush(file_);
    }
    if (echo_) std::fprintf(stderr, "%s\n", shown.c_str());
}

bool Logger::Contains(std::string_view line) const {
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

}  // namespace kx
