/*
 * Turns a JSON clip list into a ClipTable, gathering a line for each fault instead of stopping at
 * the first. LoadClipTable reads the file and passes its root to ParseClipTable, with the path as
 * the label that begins the messages. A failed check drops that entry alone, while an unknown
 * member is only noted.
 */
#include "core/audio/AudioClip.h"

#include <cmath>
#include <set>

#include "core/base/JsonFile.h"

namespace kx {

ClipTable ParseClipTable(const Json& root, const std::string& label) {
    ClipTable table;
    if (!root.is_object() || !root.contains("clips") || !root["clips"].is_array()) {
        table.errors.push_back(label + ": expected {\"clips\": [...]}; no clips loaded from it");
        return table;
    }
    std::set<std::string, std::less<>> names;
    const Json& list = root["clips"];
    for (size_t i = 0; i < list.size(); ++i) {
        const Json& e = list[i];
        std::string where = label + ": clips[" + std::to_string(i) + "]";
        // Captures `where` by reference, so messages made after the name is appended below carry
        // it too: first "clips[2]", later "clips[2] 'click'".
        auto fail = [&](const std::string& why) { table.errors.push_back(where + ": " + why); };
        if (!e.is_object()) {
            fail("expected an object, found " + JsonKind(e) + "; skipped");
            continue;
        }
        if (!e.contains("name") || !e["name"].is_string() || e["name"].get<std::string>().empty()) {
            fail("needs a non-empty string 'name'; skipped");
            continue;
        }
        AudioClip clip;
        clip.name = e["name"].get<std::string>();
        where += " '" + clip.name + "'";
        for (const auto& [key, value] : e.items())
            if (key != "name" && key != "length") fail("unknown member '" + key + "' ignored");
        if (!e.contains("length") || !e["length"].is_number()) {
            fail("needs a number 'length' in seconds; skipped");
            continue;
        }
        // Range-checked as a double, before narrowing to float.
        const double length = e["length"].get<double>();
        if (!std::isfinite(length) || length <= 0 || length > 86400) {
            fail("length " + e["length"].dump() + " is not within 0..86400 seconds; skipped");
            continue;
        }
        if (names.contains(clip.name)) {
            fail("the name is already listed; the first one is kept");
            continue;
        }
        clip.length = float(length);
        // The name is taken only once the entry has passed, so a broken entry does not block a
        // later good one of the same name. It must also precede the move, which may empty
        // clip.name.
        names.insert(clip.name);
        table.clips.push_back(std::move(clip));
    }
    return table;
}

ClipTable LoadClipTable(const std::string& path) {
    Json root;
    std::string error;
    if (!ReadJsonFile(path, root, error)) {
        ClipTable table;
        table.errors.push_back(error + "; no clips loaded from it");
        return table;
    }
    return ParseClipTable(root, path);
}

}  // namespace kx
