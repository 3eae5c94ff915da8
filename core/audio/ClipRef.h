#pragma once
// A field that names a sound clip of data/audio/clips.json; an unknown name is a load error of
// the file that holds it.
#include <string>

#include "core/audio/Audio.h"
#include "core/runtime/NamedRefs.h"

namespace kx {

/// Empty: none.
struct ClipRef {
    std::string name;
    ClipRef() = default;
    ClipRef(std::string n) : name(std::move(n)) {}
    ClipRef(const char* n) : name(n) {}
    bool Empty() const { return name.empty(); }
    friend bool operator==(const ClipRef&, const ClipRef&) = default;
};

template <>
struct FieldCodec<ClipRef> {
    static const ValueDesc& Desc() {
        static const ValueDesc d = detail::ReferenceDesc("clip");
        return d;
    }
    static Json Write(const ClipRef& v) { return v.name; }
    static bool Read(const Json& j, ClipRef& out, FieldReader& r) {
        return detail::ReadName(
            j, out.name, r, "clip", [](Game& g, const std::string& n, std::string& e) {
                if (g.Get<AudioSystem>().FindClip(n)) return true;
                e = "unknown clip '" + n.substr(0, 60) + "' (not in data/audio/clips.json)";
                return false;
            });
    }
};

}  // namespace kx
