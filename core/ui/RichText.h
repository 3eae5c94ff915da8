#pragma once
// Inline style tags of labels: <b>, <i>, <size=N>, <color=#RRGGBB>, <color=#RRGGBBAA> and named
// colours (<color=red>), nested. A tag that is malformed, unknown, never closed or closed out of
// order is shown as the literal characters it was written with.
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Color.h"

namespace kx {

/// A stretch of text drawn in one style.
struct TextRun {
    std::string text;
    Color color;
    bool bold = false;
    bool italic = false;
    int size = 0;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

/// Split `text` into styled runs; untagged text gets `baseColor` and `baseSize`. A colour tag's
/// alpha is multiplied by the base alpha, so fading a label fades its coloured words too.
std::vector<TextRun> ParseRichText(std::string_view text, Color baseColor, int baseSize);

/// The characters a reader sees: well-formed tags removed, malformed ones kept.
std::string StripRichText(std::string_view text);

/// A colour by HTML name ("red", "teal", ...; any case) or "#RRGGBB" / "#RRGGBBAA".
bool ParseTagColor(std::string_view value, Color& out);

/// The largest <size=N> honoured; larger values are malformed.
inline constexpr int kMaxTagSize = 1000;

}  // namespace kx
