#pragma once
// The messages as bytes, for the ENet client and server: one message per packet, a tag byte
// and its fields in order. Every read is length- and bounds-checked, so bytes from anywhere turn
// into a message or an error naming the field and the byte, never an over-read or a huge
// allocation. Encoding checks the same bounds, so what one side sends the other accepts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/Status.h"
#include "net/NetMessages.h"

namespace kx::net {

/// A packet is at most this long (a room of many players joined with its properties fits).
inline constexpr size_t kMaxMessageBytes = 256 * 1024;
/// A string (a name, a chat line, a string value) is at most this many bytes.
inline constexpr size_t kMaxStringBytes = 16 * 1024;
/// An array, a table or a list in one message has at most this many entries.
inline constexpr size_t kMaxEntries = 8192;

/// Appends the message to `out`; fails (and leaves `out` as it was) for a message the other
/// side would refuse: a string, array or packet over the bounds, a position that is not finite.
Status Encode(const ClientMessage& message, std::vector<uint8_t>& out);
Status Encode(const ServerMessage& message, std::vector<uint8_t>& out);

/// One whole packet. On failure `out` is unspecified and the error says what is wrong and where
/// ("RpcCall.args[2]: a string of 90000 bytes, at most 16384 (byte 14)").
Status Decode(const uint8_t* data, size_t size, ClientMessage& out);
Status Decode(const uint8_t* data, size_t size, ServerMessage& out);

/// The message's type name ("Hello", "RpcCall"), for logs.
const char* MessageName(const ClientMessage& message);
const char* MessageName(const ServerMessage& message);

}  // namespace kx::net
