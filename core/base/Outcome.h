#pragma once
// The outcome of a call that can refuse its input: a value, or what was wrong and where.
#include <string>

namespace kx {

/// A value, or a message saying what was wrong and where. On failure `value` stays default
/// (a null BodyId, an all-colliding LayerTable), so a caller that ignores the error is still safe.
template <class T>
struct Outcome {
    T value{};
    std::string error;

    bool Ok() const { return error.empty(); }
    explicit operator bool() const { return Ok(); }

    static Outcome Success(T v) { return {std::move(v), {}}; }
    static Outcome Failure(std::string message) { return {T{}, std::move(message)}; }
};

}  // namespace kx
