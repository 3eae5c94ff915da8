/*
 * Keeps 32 layer names and, for each layer, a 32-bit mask of the layers it collides with. Loading
 * reads a file into text, parses it, fills in the names and then resolves the collision pairs
 * against those names, stopping at the first error with a message that says where it is. Names are
 * unique, and an empty one marks an unnamed layer. The masks stay symmetric because a change to a
 * pair writes the bit on both sides.
 */
#include "core/base/LayerTable.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/base/Json.h"

namespace kx {

namespace {

using Json = nlohmann::json;
using LayersResult = Outcome<LayerTable>;

// What a value is, for "expected X, found Y": scalars with their text, containers by kind.
std::string Found(const Json& j) {
    if (j.is_object() || j.is_array()) {
        return j.is_object() ? "an object" : "an array";
    }
    return std::string(j.type_name()) + " " + JsonPreview(j);
}

LayersResult Fail(std::string_view source, const std::string& path, const std::string& what) {
    return LayersResult::Failure(std::string(source) + ": " + path + ": " + what);
}

LayersResult Expected(std::string_view source, const std::string& path, const std::string& what,
                      const Json& found) {
    return Fail(source, path, "expected " + what + ", found " + Found(found));
}

// Can be applied to its own result: "$.ignoreCollisions" with 0 and then 1 gives
// "$.ignoreCollisions[0][1]".
std::string Index(const std::string& path, size_t i) {
    return path + "[" + std::to_string(i) + "]";
}

}  // namespace

// All mask bits start set, including each layer's own, so a layer also collides with itself. Layer
// 3 and layers 6 to 31 stay unnamed.
LayerTable::LayerTable() {
    masks_.fill(kAllLayers);
    names_[0] = "Default";
    names_[1] = "TransparentFX";
    names_[2] = "Ignore Raycast";
    names_[4] = "Water";
    names_[5] = "UI";
}

// Fills a local table and returns it only once everything has passed, so a failure never exposes a
// half-read one.
LayersResult LayerTable::FromJson(std::string_view text, std::string_view source) {
    Json doc;
    try {
        doc = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        // Keep nlohmann's "parse error at line L, column C: ..." and drop its exception id.
        std::string message = e.what();
        // The id is a bracketed prefix; the cut of 2 also removes the "] " that ends it.
        if (const size_t cut = message.find("] "); cut != std::string::npos) {
            message.erase(0, cut + 2);
        }
        return LayersResult::Failure(std::string(source) + ": " + message);
    }
    if (!doc.is_object()) {
        return Expected(source, "$", "an object with \"layers\"", doc);
    }
    // A misspelt key such as "ignoreCollision" is an error here; if it were skipped, every pair
    // would silently keep colliding.
    for (const auto& [key, value] : doc.items()) {
        if (key != "layers" && key != "ignoreCollisions") {
            return Fail(source, "$." + key,
                        "unexpected key; expected \"layers\" or \"ignoreCollisions\"");
        }
    }
    const auto layersIt = doc.find("layers");
    if (layersIt == doc.end()) {
        return Fail(source, "$", "missing key \"layers\" (an array of {index, name})");
    }
    if (!layersIt->is_array()) {
        return Expected(source, "$.layers", "an array of {index, name}", *layersIt);
    }

    LayerTable table;
    // Drops the built-in names but keeps the all-colliding masks. Otherwise a file that names
    // layer 8 "Water" would be refused as a duplicate of built-in layer 4.
    table.names_.fill(std::string());
    for (size_t i = 0; i < layersIt->size(); ++i) {
        const Json& entry = (*layersIt)[i];
        const std::string path = Index("$.layers", i);
        if (!entry.is_object()) {
            return Expected(source, path, "an object {\"index\": 0..31, \"name\": \"...\"}", entry);
        }
        for (const auto& [key, value] : entry.items()) {
            if (key != "index" && key != "name") {
                return Fail(source, path + "." + key,
                            "unexpected key; expected \"index\" or \"name\"");
            }
        }
        const auto index = entry.find("index");
        if (index == entry.end()) {
            return Fail(source, path, "missing key \"index\" (an integer 0..31)");
        }
        // The type test comes first because get() throws on a non-number, and nothing catches it
        // here. The range is tested in 64 bits, before the narrowing to int below, where
        // 4294967296 could turn into 0. A value written as 3.0 is a float and is refused.
        if (!index->is_number_integer() || index->get<int64_t>() < 0 ||
            index->get<int64_t>() >= kCount) {
            return Expected(source, path + ".index", "an integer 0..31", *index);
        }
        const auto name = entry.find("name");
        if (name == entry.end()) {
            return Fail(source, path, "missing key \"name\" (a non-empty string)");
        }
        // An empty name would look like an unnamed layer and slip past the duplicate index test
        // below.
        if (!name->is_string() || name->get_ref<const std::string&>().empty()) {
            return Expected(source, path + ".name", "a non-empty string", *name);
        }
        const int layer = index->get<int>();
        const std::string& layerName = name->get_ref<const std::string&>();
        if (!table.names_[layer].empty()) {
            return Fail(source, path + ".index",
                        "layer " + std::to_string(layer) + " is already named \"" +
                            table.names_[layer] + "\"; expected each index once");
        }
        // Unique names let each collision pair below point to exactly one layer.
        if (const auto other = table.Find(layerName)) {
            return Fail(source, path + ".name",
                        "name \"" + layerName + "\" is already used by layer " +
                            std::to_string(*other) + "; expected unique names");
        }
        table.names_[layer] = layerName;
    }

    // Optional, unlike "layers". It is read after the names are complete, so the order of the two
    // keys in the file doesn't matter.
    const auto ignoreIt = doc.find("ignoreCollisions");
    if (ignoreIt != doc.end()) {
        if (!ignoreIt->is_array()) {
            return Expected(source, "$.ignoreCollisions", "an array of [layer, layer] name pairs",
                            *ignoreIt);
        }
        for (size_t i = 0; i < ignoreIt->size(); ++i) {
            const Json& pair = (*ignoreIt)[i];
            const std::string path = Index("$.ignoreCollisions", i);
            if (!pair.is_array() || pair.size() != 2) {
                return Expected(source, path, "a pair of layer names [\"A\", \"B\"]", pair);
            }
            int layers[2] = {0, 0};
            for (size_t k = 0; k < 2; ++k) {
                const std::string itemPath = Index(path, k);
                if (!pair[k].is_string()) {
                    return Expected(source, itemPath, "a layer name", pair[k]);
                }
                const std::string& layerName = pair[k].get_ref<const std::string&>();
                const auto layer = table.Find(layerName);
                if (!layer) {
                    return Fail(
                        source, itemPath,
                        "unknown layer \"" + layerName + "\"; expected a name listed in $.layers");
                }
                layers[k] = *layer;
            }
            // Naming one layer twice turns off its collisions with itself. A repeated or reversed
            // pair only clears bits that are already clear.
            table.SetCollides(layers[0], layers[1], false);
        }
    }
    return LayersResult::Success(std::move(table));
}

LayersResult LayerTable::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return LayersResult::Failure(path + ": cannot open the layers file");
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        return LayersResult::Failure(path + ": cannot read the layers file");
    }
    return FromJson(text.str(), path);
}

// The view points into the table's own string, so it must not be used after that layer is renamed
// or the table is gone.
std::string_view LayerTable::Name(int layer) const {
    return IsValidLayer(layer) ? std::string_view(names_[layer]) : std::string_view();
}

// A layer may be given the name it already has. An empty name matches no other layer, so it clears
// the name, and several layers can be cleared this way.
bool LayerTable::SetName(int layer, std::string name) {
    if (!IsValidLayer(layer)) {
        return false;
    }
    if (const auto other = Find(name); other && *other != layer) {
        return false;
    }
    names_[layer] = std::move(name);
    return true;
}

// The comparison is exact, including case. Empty is refused up front because it would otherwise
// match the first unnamed layer.
std::optional<int> LayerTable::Find(std::string_view name) const {
    if (name.empty()) {
        return std::nullopt;
    }
    for (int i = 0; i < kCount; ++i) {
        if (names_[i] == name) {
            return i;
        }
    }
    return std::nullopt;
}

// With the built-in names, {"Default", "Water"} gives 1 | 16 = 17. An empty list gives a mask of
// 0, which is not the same as the empty result for an unknown name.
std::optional<uint32_t> LayerTable::MaskOf(std::initializer_list<std::string_view> names) const {
    uint32_t mask = 0;
    for (std::string_view name : names) {
        const auto layer = Find(name);
        if (!layer) {
            return std::nullopt;
        }
        mask |= 1u << *layer;
    }
    return mask;
}

// Both range checks must come before the array access and the shift, which is undefined for 32 or
// more.
bool LayerTable::Collides(int a, int b) const {
    return IsValidLayer(a) && IsValidLayer(b) && (masks_[a] & (1u << b)) != 0;
}

uint32_t LayerTable::CollisionMask(int layer) const {
    return IsValidLayer(layer) ? masks_[layer] : 0u;
}

// From the defaults, (2, 5, false) leaves masks_[2] at 0xFFFFFFDF and masks_[5] at 0xFFFFFFFB.
// Writing only one side would make the answer depend on argument order.
bool LayerTable::SetCollides(int a, int b, bool collide) {
    if (!IsValidLayer(a) || !IsValidLayer(b)) {
        return false;
    }
    if (collide) {
        masks_[a] |= 1u << b;
        masks_[b] |= 1u << a;
    } else {
        masks_[a] &= ~(1u << b);
        masks_[b] &= ~(1u << a);
    }
    return true;
}

}  // namespace kx
