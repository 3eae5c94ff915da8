#pragma once
// Sound clips as the audio model knows them: a name and a length. The shipped clips are listed
// in data/audio/clips.json: {"clips": [{"name": "click", "length": 0.12}, ...]}.
#include <string>
#include <vector>

#include "core/runtime/FieldCodec.h"

namespace kx {

struct AudioClip {
    std::string name;
    float length = 0;  ///< seconds at pitch 1
};

struct ClipTable {
    std::vector<AudioClip> clips;
    /// One line per fault, naming the source and the entry.
    std::vector<std::string> errors;
};

/// Read a clip list. A broken entry (no name, a repeated name, a length that is not a positive
/// number) is reported and left out; the other entries are kept. An unknown member is reported.
ClipTable ParseClipTable(const Json& root, const std::string& label);
/// Read data/audio/clips.json (or any file of that form); a missing or invalid file is one error.
ClipTable LoadClipTable(const std::string& path);

}  // namespace kx
