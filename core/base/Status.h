#pragma once
// The result of an operation that can fail: ok, or what went wrong. An operation that returns one
// reports its failure to whoever called it by name (a layout's binding logs it; the automation
// driver's `call` ends the script with status 2).
#include <string>
#include <utility>

namespace kx {

struct Status {
    /// Empty when the operation did what was asked.
    std::string error;

    bool Ok() const { return error.empty(); }
    explicit operator bool() const { return Ok(); }
    static Status Success() { return {}; }
    static Status Failure(std::string why) {
        return {why.empty() ? std::string("failed") : std::move(why)};
    }
};

}  // namespace kx
