#pragma once
// The shape of a described value: what the driver and the inspector step into ("wheels.2.camber",
// an enum by name) and what data must give. Shapes are made once per C++ type and never change.
#include <string>
#include <utility>
#include <vector>

namespace kx {

class EnumTable;

struct ValueDesc {
    enum class Kind {
        Bool,
        Int,
        Float,
        String,
        Enum,       ///< `enumTable` names the values
        Record,     ///< `members`: vectors, colours and rotations are records of floats
        List,       ///< `element`
        Map,        ///< string keys, `element`
        Object,     ///< a Ref<T> to an object or component: a path in data
        Reference,  ///< a prefab, scene, asset or clip by name, checked when the file loads
        Other,      ///< a value with its own JSON form (an action binding)
    };
    Kind kind = Kind::Other;
    /// "int", "vector3", "WheelSetup", "prefab", ...
    std::string name;
    const ValueDesc* element = nullptr;
    const EnumTable* enumTable = nullptr;
    std::vector<std::pair<std::string, const ValueDesc*>> members;
    /// Holds object paths, so it is read once the whole file is built.
    bool late = false;

    const ValueDesc* Member(const std::string& n) const {
        for (const auto& [k, d] : members)
            if (k == n) return d;
        return nullptr;
    }
};

}  // namespace kx
