#include "gameplay/NicknameText.h"

#include "core/ui/Text.h"

namespace kx {

namespace {

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that cannot start one.
int SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

}  // namespace

std::string ShownNickname(std::string_view nickname) {
    std::string out;
    int shown = 0;
    size_t i = 0;
    while (i < nickname.size() && shown < kMaxShownNicknameLength) {
        const auto lead = static_cast<unsigned char>(nickname[i]);
        const int n = SequenceLength(lead);
        if (n == 0 || i + n > nickname.size()) {
            ++i;  // a stray or cut byte: dropped rather than drawn as garbage
            continue;
        }
        bool whole = true;
        for (int k = 1; k < n; ++k)
            whole = whole && (static_cast<unsigned char>(nickname[i + k]) & 0xC0) == 0x80;
        if (!whole) {
            ++i;
            continue;
        }
        if (n == 1 && (lead < 0x20 || lead == 0x7F))
            out += ' ';
        else
            out.append(nickname.substr(i, n));
        i += n;
        ++shown;
    }
    return out;
}

void SetNicknameLabel(Text& label, std::string_view nickname) {
    label.richText = false;
    label.SetText(ShownNickname(nickname));
}

}  // namespace kx
