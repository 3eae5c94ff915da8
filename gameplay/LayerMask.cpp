/*
 * Reads a layer set from JSON: a list of names is looked up in the game's layer table and merged
 * bit by bit, while a value that is not a list is taken as the mask itself. The target is written
 * only just before success, so a refused value leaves it as it was.
 */
#include "gameplay/LayerMask.h"

#include "core/runtime/Game.h"

namespace kx {

const ValueDesc& FieldCodec<LayerMask>::Desc() {
    static const ValueDesc d = detail::MakeDesc(ValueDesc::Kind::Int, "layer mask");
    return d;
}

bool FieldCodec<LayerMask>::Read(const Json& j, LayerMask& out, FieldReader& r) {
    if (!j.is_array()) {
        uint32_t bits = 0;
        if (!FieldCodec<uint32_t>::Read(j, bits, r))
            return r.Fail("expected a list of layer names or a 32-bit mask, found " +
                          JsonPreview(j));
        out.bits = bits;
        return true;
    }
    if (!r.game) return r.Fail("layer names need the game's layer table to be read");
    uint32_t bits = 0;
    for (size_t i = 0; i < j.size(); ++i) {
        if (!j[i].is_string()) {
            r.Fail("expected a layer name, found " + JsonKind(j[i]));
            return r.Nest(std::to_string(i));
        }
        const std::string name = j[i].get<std::string>();
        const std::optional<int> layer = r.game->Layers().Find(name);
        if (!layer) {
            r.Fail("unknown layer '" + name.substr(0, 60) + "' (not in data/layers.json)");
            return r.Nest(std::to_string(i));
        }
        // Layers 0 and 3 give 1 | 8 = 9; a repeated name changes nothing, and an empty list gives
        // 0.
        bits |= 1u << *layer;
    }
    out.bits = bits;
    return true;
}

}  // namespace kx
