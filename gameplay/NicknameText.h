#pragma once
// Other players choose their own nicknames, so what they typed is shown as they typed it: as plain
// text (no inline style tags), on one line, and never longer than a name label holds.
#include <string>
#include <string_view>

namespace kx {

class Text;

/// Longest nickname shown, in characters (UTF-8 code points).
inline constexpr int kMaxShownNicknameLength = 20;

/// `nickname` cut to kMaxShownNicknameLength characters with control characters (line breaks,
/// tabs) made spaces and a broken UTF-8 tail dropped; tags are left as written.
std::string ShownNickname(std::string_view nickname);

/// Puts `nickname` on `label` as plain text: the label's inline tags are turned off, so "<b>"
/// reads "<b>"; the stored nickname itself is not changed.
void SetNicknameLabel(Text& label, std::string_view nickname);

}  // namespace kx
