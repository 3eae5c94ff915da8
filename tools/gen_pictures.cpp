// Draws the interface's shipped pictures into data/pictures: the loading caption in each language
// (DejaVu Sans Bold through stb_truetype) and the loading screen's backdrop.
//
// A developer tool: build the kx_gen_pictures target, run it once after changing a picture and
// commit what it writes. Nothing at build or test time runs it; the output is the same every run.
//
//     build/release/kx_gen_pictures [DATA_DIR] [FONT.ttf]
#include <stb_image_write.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Canvas {
    int w, h;
    std::vector<float> px;  // straight RGBA, 0..1

    Canvas(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height) * 4) {}

    /// Lays `rgb` at `alpha` over the pixel (straight alpha "over").
    void Blend(int x, int y, const float rgb[3], float alpha) {
        if (x < 0 || y < 0 || x >= w || y >= h || alpha <= 0) return;
        float* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
        const float out = alpha + p[3] * (1 - alpha);
        for (int i = 0; i < 3; ++i)
            p[i] = out > 0 ? (rgb[i] * alpha + p[i] * p[3] * (1 - alpha)) / out : 0;
        p[3] = out;
    }

    bool Write(const std::filesystem::path& path) const {
        std::vector<unsigned char> bytes(px.size());
        for (size_t i = 0; i < px.size(); ++i)
            bytes[i] = (unsigned char)std::lround(std::clamp(px[i], 0.0f, 1.0f) * 255);
        return stbi_write_png(path.string().c_str(), w, h, 4, bytes.data(), w * 4) != 0;
    }
};

/// UTF-8 to code points (the captions are ours, so they are well formed).
std::vector<int> CodePoints(const std::string& s) {
    std::vector<int> out;
    for (size_t i = 0; i < s.size();) {
        const auto c = (unsigned char)s[i];
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        int cp = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | ((unsigned char)s[i + size_t(k)] & 0x3F);
        out.push_back(cp);
        i += size_t(n);
    }
    return out;
}

/// A coverage mask of `text` in `font`, as wide as `maxWidth` allows at most `pixelHeight`.
struct Mask {
    int w = 0, h = 0;
    std::vector<float> a;
};

Mask TextMask(const stbtt_fontinfo& font, const std::string& text, float pixelHeight, int maxWidth,
              float tracking) {
    const std::vector<int> cps = CodePoints(text);
    float scale = stbtt_ScaleForPixelHeight(&font, pixelHeight);
    auto width = [&](float s) {
        float x = 0;
        for (size_t i = 0; i < cps.size(); ++i) {
            int adv, lsb;
            stbtt_GetCodepointHMetrics(&font, cps[i], &adv, &lsb);
            x += float(adv) * s + (i + 1 < cps.size() ? tracking : 0);
            if (i + 1 < cps.size())
                x += float(stbtt_GetCodepointKernAdvance(&font, cps[i], cps[i + 1])) * s;
        }
        return x;
    };
    if (width(scale) > float(maxWidth)) scale *= float(maxWidth) / width(scale);
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&font, &ascent, &descent, &gap);
    Mask m;
    m.w = int(std::ceil(width(scale))) + 2;
    m.h = int(std::ceil(float(ascent - descent) * scale)) + 2;
    m.a.assign(size_t(m.w) * size_t(m.h), 0);
    const float baseline = float(ascent) * scale + 1;
    float x = 1;
    for (size_t i = 0; i < cps.size(); ++i) {
        int gw, gh, xoff, yoff;
        const float shift = x - std::floor(x);
        unsigned char* g = stbtt_GetCodepointBitmapSubpixel(&font, scale, scale, shift, 0, cps[i],
                                                            &gw, &gh, &xoff, &yoff);
        for (int y = 0; y < gh; ++y)
            for (int gx = 0; gx < gw; ++gx) {
                const int tx = int(std::floor(x)) + xoff + gx, ty = int(baseline) + yoff + y;
                if (tx < 0 || ty < 0 || tx >= m.w || ty >= m.h) continue;
                float& a = m.a[size_t(ty) * size_t(m.w) + size_t(tx)];
                a = std::min(1.0f, a + float(g[y * gw + gx]) / 255);
            }
        stbtt_FreeBitmap(g, nullptr);
        int adv, lsb;
        stbtt_GetCodepointHMetrics(&font, cps[i], &adv, &lsb);
        x += float(adv) * scale + tracking;
        if (i + 1 < cps.size())
            x += float(stbtt_GetCodepointKernAdvance(&font, cps[i], cps[i + 1])) * scale;
    }
    return m;
}

/// A caption picture: white letters with a soft dark shadow, centred, on transparency. The loading
/// panel reveals it from the left, so the text spans the picture.
bool Caption(const stbtt_fontinfo& font, const std::string& text, const std::filesystem::path& to) {
    constexpr int kW = 520, kH = 90;
    Canvas c(kW, kH);
    // Transparent pixels are white too, so filtering at the letters' edges never darkens them.
    for (size_t i = 0; i < c.px.size(); i += 4) c.px[i] = c.px[i + 1] = c.px[i + 2] = 1;
    const Mask m = TextMask(font, text, 64, kW - 24, 3);
    const int ox = (kW - m.w) / 2, oy = (kH - m.h) / 2;
    const float shadow[3] = {0.02f, 0.04f, 0.08f}, white[3] = {1, 1, 1};
    for (int pass = 0; pass < 2; ++pass)
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x) {
                const float a = m.a[size_t(y) * size_t(m.w) + size_t(x)];
                if (pass == 0)
                    for (int dy = 1; dy <= 3; ++dy)
                        c.Blend(ox + x + 1, oy + y + dy, shadow, a * 0.22f);
                else
                    c.Blend(ox + x, oy + y, white, a);
            }
    return c.Write(to);
}

float Smooth(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

/// The loading screen's backdrop: a night road running to a lit horizon, under the panel's
/// caption. Stretched over the whole screen, so it is small and soft.
bool Backdrop(const std::filesystem::path& to) {
    constexpr int kW = 480, kH = 270;
    Canvas c(kW, kH);
    const float horizon = kH * 0.56f;
    // The colour at a point of the picture (pixels, y down), sampled 4x4 times a pixel so the
    // thin lines stay smooth when the picture is stretched.
    auto colourAt = [&](float px, float py, float rgb[3]) {
        const float fx = px / kW, fy = py / kH;
        if (py < horizon) {
            // Sky: deep blue overhead, warming to the city's glow at the horizon.
            const float t = Smooth(0, horizon / kH, fy);
            const float glow = std::exp(-std::pow((horizon / kH - fy) * 9, 2.0f)) *
                               (0.6f + 0.4f * std::exp(-std::pow((fx - 0.5f) * 3, 2.0f)));
            rgb[0] = 0.05f + 0.06f * t + 0.45f * glow;
            rgb[1] = 0.07f + 0.08f * t + 0.22f * glow;
            rgb[2] = 0.12f + 0.10f * t + 0.10f * glow;
            return;
        }
        // Ground: dark verges, the road narrowing to the vanishing point.
        const float d = (py - horizon) / (kH - horizon);  // 0 far .. 1 near
        const float half = 0.015f + 0.5f * d, off = std::abs(fx - 0.5f);
        const bool road = off < half;
        const float shade = 0.05f + 0.07f * d;
        rgb[0] = road ? shade * 1.05f : shade * 0.7f;
        rgb[1] = road ? shade * 1.1f : shade * 0.8f;
        rgb[2] = road ? shade * 1.3f : shade * 0.9f;
        // Edge lines and the dashed middle line, thinning with distance.
        const float line = 0.004f + 0.012f * d;
        const bool edge = road && off > half - line;
        const float dash = std::fmod(1 / (d + 0.08f) * 1.6f, 1.0f);
        const bool middle = off < line * 0.7f && dash < 0.5f;
        if (edge || middle) {
            const float k = Smooth(0, 0.15f, d) * (edge ? 0.75f : 0.9f);
            const float paint[3] = {1.0f, middle ? 0.72f : 0.95f, middle ? 0.2f : 0.9f};
            for (int i = 0; i < 3; ++i) rgb[i] += (paint[i] - rgb[i]) * k;
        }
        // Dimmed along the bottom, where the panel's caption sits.
        const float dim = 1 - 0.6f * Smooth(0.7f, 0.95f, fy);
        for (int i = 0; i < 3; ++i) rgb[i] *= dim;
    };
    constexpr int kSamples = 4;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            float sum[3] = {0, 0, 0};
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    float rgb[3];
                    colourAt(float(x) + (float(sx) + 0.5f) / kSamples,
                             float(y) + (float(sy) + 0.5f) / kSamples, rgb);
                    for (int i = 0; i < 3; ++i) sum[i] += rgb[i] / (kSamples * kSamples);
                }
            c.Blend(x, y, sum, 1);
        }
    // Far street lights along both verges, fading into the distance.
    for (int i = 0; i < 9; ++i) {
        const float d = 0.08f + 0.11f * float(i);
        const float y = horizon + d * (kH - horizon) - 18 * d - 2;
        for (int side = -1; side <= 1; side += 2) {
            const float x = kW * (0.5f + float(side) * (0.03f + 0.58f * d));
            const float r = 1.5f + 5 * d;
            const float lamp[3] = {1.0f, 0.8f, 0.45f};
            for (int py = int(y - r * 3); py <= int(y + r * 3); ++py)
                for (int px = int(x - r * 3); px <= int(x + r * 3); ++px) {
                    const float dist = std::hypot(float(px) - x, float(py) - y) / r;
                    c.Blend(px, py, lamp, std::exp(-dist * dist) * 0.9f);
                }
        }
    }
    return c.Write(to);
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path data = argc > 1 ? argv[1] : "data";
    const std::string fontPath =
        argc > 2 ? argv[2] : "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    std::ifstream in(fontPath, std::ios::binary);
    const std::vector<unsigned char> ttf{std::istreambuf_iterator<char>(in), {}};
    stbtt_fontinfo font;
    if (ttf.empty() ||
        !stbtt_InitFont(&font, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
        std::fprintf(stderr, "gen_pictures: cannot read the font '%s'\n", fontPath.c_str());
        return 1;
    }
    const std::filesystem::path dir = data / "pictures";
    std::filesystem::create_directories(dir);
    // One caption per language, named as the phrase tables' "Loading (Image)" entries say.
    const bool ok = Caption(font, "LOADING...", dir / "Loading_English.png") &&
                    Caption(font, "YÜKLENİYOR...", dir / "Loading_Turkish.png") &&
                    Backdrop(dir / "LoadingBackground.png");
    if (!ok) {
        std::fprintf(stderr, "gen_pictures: cannot write into '%s'\n", dir.string().c_str());
        return 1;
    }
    std::printf("gen_pictures: wrote %s\n", dir.string().c_str());
    return 0;
}
