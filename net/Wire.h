#pragma once
// The messages as bytes, for the ENet client and server: a message is a tag byte and its fields
// in order; a packet is one message, or a batch (kBatchTag, then each message after its length
// as a varint), so a server tick sends each client one packet. A message too long for a packet
// travels as MessagePiece messages that the client joins. Every read is length- and
// bounds-checked, so bytes from anywhere turn into messages or an error naming the entry, the
// field and the byte, never an over-read or a huge allocation. Encoding checks the same bounds,
// so what one side sends the other accepts.
#include <cstddef>
#include <cstdint>
#include <string>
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

/// A message in pieces is at most this long, joined (a room of many players with full tables).
inline constexpr size_t kMaxJoinedBytes = 16 * 1024 * 1024;
/// Bytes of a message in each of its pieces.
inline constexpr size_t kPieceBytes = 8 * 1024;
/// The first byte of a batch; no message has this tag.
inline constexpr uint8_t kBatchTag = 0xFF;

/// Appends the message to `out`; fails (and leaves `out` as it was) for a message the other
/// side would refuse: a string, array or packet over the bounds, a position that is not finite.
Status Encode(const ClientMessage& message, std::vector<uint8_t>& out);
Status Encode(const ServerMessage& message, std::vector<uint8_t>& out);

/// One whole packet. On failure `out` is unspecified and the error says what is wrong and where
/// ("RpcCall.args[2]: a string of 90000 bytes, at most 16384 (byte 14)").
Status Decode(const uint8_t* data, size_t size, ClientMessage& out);
Status Decode(const uint8_t* data, size_t size, ServerMessage& out);

/// Appends one encoded message to a batch, starting the batch when `batch` is empty.
void AppendToBatch(const uint8_t* message, size_t size, std::vector<uint8_t>& batch);
/// What AppendToBatch adds for a message of `size` bytes (the batch's tag not counted).
size_t BatchedSize(size_t size);

/// Every message of one packet (one message or a batch), appended to `out` in order; on failure
/// nothing is appended and the error names the batch entry ("batch entry 2 (byte 40): ...").
/// A batch of more than `maxEntries` messages is refused, with TooManyMessagesError, before the
/// one past the limit is read.
Status DecodePacket(const uint8_t* data, size_t size, std::vector<ClientMessage>& out,
                    size_t maxEntries = SIZE_MAX);
Status DecodePacket(const uint8_t* data, size_t size, std::vector<ServerMessage>& out,
                    size_t maxEntries = SIZE_MAX);

std::string TooManyMessagesError(size_t maxEntries);

/// The server's encoding of one message: itself, or MessagePiece messages of kPieceBytes when it
/// is longer than a packet (up to kMaxJoinedBytes). Appends to `out` only on success.
Status EncodeInPieces(const ServerMessage& message, std::vector<std::vector<uint8_t>>& out);

/// A client's reading of the server's packets, in arrival order: batches unpacked and the pieces
/// of a long message joined (they come one after another; anything else between them is an
/// error, as is a piece that does not fit its message).
class ServerPackets {
public:
    /// Appends the whole messages of one packet to `out`. A packet that fails anywhere appends
    /// nothing and leaves the reader as it was before it: a message half joined by earlier
    /// packets is still waiting for its next piece, and no piece of the refused packet counts.
    Status Read(const uint8_t* data, size_t size, std::vector<ServerMessage>& out);
    /// Whether a message is half joined.
    bool Joining() const { return !joined_.empty(); }

private:
    /// The messages of one decoded packet; pieces are appended to joined_ after `begin`, where
    /// the message being joined starts (it moves past each message the pieces complete).
    Status Join(std::vector<ServerMessage>& got, size_t& begin, std::vector<ServerMessage>& whole);

    std::vector<uint8_t> joined_;
    size_t total_ = 0;
};

/// The message's type name ("Hello", "RpcCall"), for logs.
const char* MessageName(const ClientMessage& message);
const char* MessageName(const ServerMessage& message);

}  // namespace kx::net
