#pragma once
// The values the network carries: custom properties, RPC arguments and state streams are made of
// bool, byte, int32, float, double, string and arrays of these, and nothing else.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace kx::net {

using NetValue = std::variant<bool, uint8_t, int32_t, float, double, std::string, std::vector<bool>,
                              std::vector<uint8_t>, std::vector<int32_t>, std::vector<float>,
                              std::vector<double>, std::vector<std::string>>;

/// Custom properties of a room or a player: string keys, basic values.
using PropertyTable = std::map<std::string, NetValue>;

/// "bool", "byte", "int32", "float", "double", "string", or the same with "[]".
const char* ValueTypeName(const NetValue& v);
const char* ValueTypeName(size_t variantIndex);
/// Bytes a value takes on the wire, roughly: what the per-client size limits count.
size_t ValueSize(const NetValue& v);
size_t TableSize(const PropertyTable& t);
/// The ValueSize of an RPC's arguments or a state write's values, as a whole.
size_t ValuesSize(const std::vector<NetValue>& values);

/// One RPC's arguments or one state write hold at most this many bytes (ValuesSize): the room
/// server refuses more, and the client refuses to send more, by this one number.
inline constexpr size_t kMaxArgsBytes = 4096;
/// A short readable form for log lines and test failures ("3", "\"abc\"", "[1, 2]").
std::string ValueText(const NetValue& v);

}  // namespace kx::net
