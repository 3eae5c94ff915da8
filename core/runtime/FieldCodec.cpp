#include "core/runtime/FieldCodec.h"

namespace kx {

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

bool FieldCodec<Color>::Read(const Json& j, Color& out, std::string& err) {
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        if ((s.size() == 7 || s.size() == 9) && s[0] == '#') {
            float ch[4] = {0, 0, 0, 1};
            for (size_t i = 0; i + 1 < s.size(); i += 2) {
                const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
                if (hi < 0 || lo < 0)
                    return err = "expected a colour \"#RRGGBB[AA]\", found \"" + s + "\"", false;
                ch[i / 2] = float(hi * 16 + lo) / 255.0f;
            }
            out = {ch[0], ch[1], ch[2], ch[3]};
            return true;
        }
        return err = "expected a colour \"#RRGGBB[AA]\", found \"" + s + "\"", false;
    }
    static constexpr const char* names[] = {"r", "g", "b", "a"};
    float f[4] = {out.r, out.g, out.b, j.is_array() ? 1.0f : out.a};
    if (!detail::ReadFloats(j, f, names, 4, 3, err, "a colour")) return false;
    out = {f[0], f[1], f[2], f[3]};
    return true;
}

}  // namespace kx
