#pragma once
// A roster entry's car: the prefab "Player Cars/NAME" whose root object is called NAME and
// carries a CarController. It is the game's car, a variant of the vehicle package's bare
// "Vehicles/NAME" with its network identity, player manager and name label, and the template a
// room makes it from. The object name is the car's identity (its storage keys begin with it), so
// data that breaks any of this is refused when the file loads, with the file and JSON path.
#include <string>
#include <string_view>

#include "core/runtime/NamedRefs.h"

namespace kx {

struct CarTemplateRef {
    static constexpr std::string_view kFolder = "Player Cars/";
    static constexpr std::string_view kBareFolder = "Vehicles/";

    /// The prefab's name, "Player Cars/NAME".
    std::string name;
    CarTemplateRef() = default;
    CarTemplateRef(std::string n) : name(std::move(n)) {}
    CarTemplateRef(const char* n) : name(n) {}
    bool Empty() const { return name.empty(); }
    /// The car's object name (NAME); empty when unset.
    std::string CarName() const;
    /// The bare car the template is a variant of, "Vehicles/NAME": what an offline run drives.
    std::string BareTemplate() const { return std::string(kBareFolder) + CarName(); }
    friend bool operator==(const CarTemplateRef&, const CarTemplateRef&) = default;
};

template <>
struct FieldCodec<CarTemplateRef> {
    static const ValueDesc& Desc();
    static Json Write(const CarTemplateRef& v) { return v.name; }
    static bool Read(const Json& j, CarTemplateRef& out, FieldReader& r);
};

}  // namespace kx
