#pragma once
// One write of a view's state by its owner, or one read of it by everyone else. The owner writes
// typed values; each reader reads exactly those types, in the same order and number. A read of
// another type, one value too many or too few is an error for that stream: the read fails, later
// reads of the same stream fail too, and the view reports it (never a silent misread).
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/base/Math.h"
#include "net/NetValue.h"

namespace kx {

namespace detail {
template <class T, class V>
struct IsAlternative;
template <class T, class... A>
struct IsAlternative<T, std::variant<A...>> : std::bool_constant<(std::is_same_v<T, A> || ...)> {};
}  // namespace detail

/// A value type a state stream, a property or an RPC argument carries.
template <class T>
concept NetValueType = detail::IsAlternative<T, net::NetValue>::value;

class StateStream {
public:
    /// A stream the owner fills.
    StateStream() = default;
    /// A stream a reader takes values from.
    explicit StateStream(std::vector<net::NetValue> received)
        : values_(std::move(received)), writing_(false) {}

    bool IsWriting() const { return writing_; }
    bool IsReading() const { return !writing_; }

    /// Append a value (bool, uint8_t, int32_t, float, double, a string or an array of these; a
    /// Vec3 is three floats, a Quat four). Ignored, with an error, on a reading stream.
    template <class T>
    void Write(const T& v) {
        if (writing_ == false) return Fail("a reading stream cannot be written");
        if constexpr (std::is_same_v<T, Vec3>) {
            Write(v.x), Write(v.y), Write(v.z);
        } else if constexpr (std::is_same_v<T, Quat>) {
            Write(v.x), Write(v.y), Write(v.z), Write(v.w);
        } else if constexpr (!std::is_same_v<T, bool> &&
                             std::is_convertible_v<const T&, std::string_view>) {
            values_.emplace_back(std::string(std::string_view(v)));
        } else {
            static_assert(NetValueType<T>,
                          "a state stream carries bool, uint8_t, int32_t, float, double, strings "
                          "and arrays of these");
            values_.emplace_back(v);
        }
    }

    /// The next value, which must be of type T. False (and the stream failed) otherwise.
    template <class T>
    bool Read(T& out) {
        if constexpr (std::is_same_v<T, Vec3>) {
            return Read(out.x) && Read(out.y) && Read(out.z);
        } else if constexpr (std::is_same_v<T, Quat>) {
            return Read(out.x) && Read(out.y) && Read(out.z) && Read(out.w);
        } else {
            static_assert(NetValueType<T>, "a state stream carries only network value types");
            const net::NetValue* v = Next(net::NetValue(T{}).index());
            if (!v) return false;
            out = std::get<T>(*v);
            return true;
        }
    }

    /// Values written so far, or received.
    size_t Count() const { return values_.size(); }
    /// Values read so far.
    size_t Position() const { return read_; }
    bool Failed() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }
    const std::vector<net::NetValue>& Values() const { return values_; }
    /// After the readers: a reading stream with values left over fails.
    void CheckAllRead();

private:
    const net::NetValue* Next(size_t wantedIndex);
    void Fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
    }

    std::vector<net::NetValue> values_;
    size_t read_ = 0;
    bool writing_ = true;
    std::string error_;
};

}  // namespace kx
