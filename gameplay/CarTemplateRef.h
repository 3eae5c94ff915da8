#pragma once
// A roster entry's car: the prefab "Player Cars/NAME" whose root object is called NAME and
// carries a CarController. The object name is the car's identity (its storage keys begin with
// it, its network template is "Room Cars/" + it: the same car with its network identity and
// player manager), so data that breaks any of this is refused when the file loads, with the
// file and JSON path.
#include <string>
#include <string_view>

#include "core/runtime/NamedRefs.h"

namespace kx {

struct CarTemplateRef {
    static constexpr std::string_view kFolder = "Player Cars/";
    static constexpr std::string_view kRoomFolder = "Room Cars/";

    /// The prefab's name, "Player Cars/NAME".
    std::string name;
    CarTemplateRef() = default;
    CarTemplateRef(std::string n) : name(std::move(n)) {}
    CarTemplateRef(const char* n) : name(n) {}
    bool Empty() const { return name.empty(); }
    /// The car's object name (NAME); empty when unset.
    std::string CarName() const;
    /// The prefab a room makes this car from, "Room Cars/NAME".
    std::string RoomTemplate() const { return std::string(kRoomFolder) + CarName(); }
    friend bool operator==(const CarTemplateRef&, const CarTemplateRef&) = default;
};

template <>
struct FieldCodec<CarTemplateRef> {
    static const ValueDesc& Desc();
    static Json Write(const CarTemplateRef& v) { return v.name; }
    static bool Read(const Json& j, CarTemplateRef& out, FieldReader& r);
};

}  // namespace kx
