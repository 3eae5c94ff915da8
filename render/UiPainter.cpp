#include "render/UiPainter.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "core/runtime/Game.h"
#include "core/ui/Canvas.h"
#include "core/ui/CanvasGroup.h"
#include "core/ui/Image.h"
#include "core/ui/RectTransform.h"
#include "core/ui/Selectable.h"
#include "core/ui/Slider.h"
#include "core/ui/Text.h"

namespace kx {

namespace {

ImU32 ToImColor(Color c, float alpha) {
    auto ch = [](float v) { return int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return IM_COL32(ch(c.r), ch(c.g), ch(c.b), ch(c.a * alpha));
}

Color Scaled(Color c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

struct Painter {
    const UiPaintState& state;
    ImDrawList& list;
    ImFont& font;
    int drawn = 0;

    /// Canvas pixels (y up) to window pixels (y down).
    ImVec4 ToScreen(const UiRect& r, float scale) const {
        return {r.x * scale, state.screenHeight - (r.y + r.height) * scale, (r.x + r.width) * scale,
                state.screenHeight - r.y * scale};
    }

    /// A control's state tint: greyed when it cannot be used, lighter under the pointer and
    /// darker while pressed.
    float StateTint(const GameObject& o) const {
        for (const auto& c : o.Components())
            if (auto* s = dynamic_cast<const Selectable*>(c.get()); s && s->IsActiveAndEnabled()) {
                if (!s->IsInteractable() || !CanvasGroup::AllowsInteraction(o)) return 0.55f;
                if (state.pressed == &o) return 0.78f;
                if (state.hovered == &o) return 1.12f;
                return 1;
            }
        return 1;
    }

    void PaintImage(const Image& img, const ImVec4& r, float alpha, float tint) {
        const ImU32 col = ToImColor(Scaled(img.color, tint), alpha);
        ImVec2 a{r.x, r.y}, b{r.z, r.w};
        if (img.type == Image::Type::Filled) {
            const float f = std::clamp(img.fillAmount, 0.0f, 1.0f);
            if (f <= 0) return;
            switch (img.fillMethod) {
                case Image::FillMethod::Horizontal:
                    if (img.fillOrigin == 0)
                        b.x = a.x + (b.x - a.x) * f;
                    else
                        a.x = b.x - (b.x - a.x) * f;
                    break;
                case Image::FillMethod::Vertical:
                    if (img.fillOrigin == 0)
                        a.y = b.y - (b.y - a.y) * f;
                    else
                        b.y = a.y + (b.y - a.y) * f;
                    break;
                default: {
                    // Radial fills as a pie from the top, turning the authored way.
                    const ImVec2 c{(a.x + b.x) / 2, (a.y + b.y) / 2};
                    const float rad = std::min(b.x - a.x, b.y - a.y) / 2;
                    const float start = -kPi / 2,
                                sweep = 2 * kPi * f * (img.fillClockwise ? 1 : -1);
                    list.PathLineTo(c);
                    list.PathArcTo(c, rad, start, start + sweep, 32);
                    list.PathFillConvex(col);
                    ++drawn;
                    return;
                }
            }
        }
        list.AddRectFilled(a, b, col);
        ++drawn;
    }

    void PaintText(const Text& t, const ImVec4& r, float alpha, float scale, float tint) {
        const auto runs = t.Runs();
        float width = 0, height = 0;
        std::vector<float> widths;
        for (const auto& run : runs) {
            const float size = float(run.size > 0 ? run.size : t.fontSize) * scale;
            const ImVec2 s = font.CalcTextSizeA(size, 1e9f, 0, run.text.c_str());
            widths.push_back(s.x);
            width += s.x;
            height = std::max(height, s.y);
        }
        const int align = int(t.alignment);
        const int col = align % 3, row = align / 3;
        float x = col == 0 ? r.x : col == 1 ? (r.x + r.z - width) / 2 : r.z - width;
        const float y = row == 0 ? r.y : row == 1 ? (r.y + r.w - height) / 2 : r.w - height;
        for (size_t i = 0; i < runs.size(); ++i) {
            const float size = float(runs[i].size > 0 ? runs[i].size : t.fontSize) * scale;
            list.AddText(&font, size, {x, y}, ToImColor(Scaled(runs[i].color, tint), alpha),
                         runs[i].text.c_str());
            x += widths[i];
        }
        ++drawn;
    }

    void PaintSlider(const Slider& s, const ImVec4& r, float alpha, float tint) {
        const float t = std::clamp(s.NormalizedValue(), 0.0f, 1.0f);
        const float midY = (r.y + r.w) / 2, h = std::max(2.0f, (r.w - r.y) * 0.25f);
        list.AddRectFilled({r.x, midY - h}, {r.z, midY + h},
                           ToImColor(Scaled({0.2f, 0.2f, 0.22f, 1}, tint), alpha));
        const float fx = r.x + (r.z - r.x) * t;
        list.AddRectFilled({r.x, midY - h}, {fx, midY + h},
                           ToImColor(Scaled({0.3f, 0.6f, 1, 1}, tint), alpha));
        list.AddCircleFilled({fx, midY}, (r.w - r.y) * 0.45f,
                             ToImColor(Scaled(Color::White(), tint), alpha));
        ++drawn;
    }

    void Paint(const GameObject& o, float scale) {
        if (!o.ActiveInHierarchy()) return;
        const auto* rt = o.GetComponent<RectTransform>();
        if (rt) {
            const ImVec4 r = ToScreen(rt->CanvasRect(), scale);
            const float alpha = CanvasGroup::EffectiveAlpha(o);
            const float tint = StateTint(o);
            if (alpha > 0) {
                if (auto* img = o.GetComponent<Image>(); img && img->IsActiveAndEnabled())
                    PaintImage(*img, r, alpha, tint);
                if (auto* s = o.GetComponent<Slider>(); s && s->IsActiveAndEnabled())
                    PaintSlider(*s, r, alpha, tint);
                if (auto* t = o.GetComponent<Text>(); t && t->IsActiveAndEnabled())
                    PaintText(*t, r, alpha, scale, tint);
            }
        }
        for (const auto& child : o.Children()) Paint(*child, scale);
    }
};

}  // namespace

int PaintUi(Game& game, const UiPaintState& state, ImDrawList& list, ImFont& font) {
    std::vector<Canvas*> roots;
    for (Canvas* c : game.FindObjectsOfType<Canvas>())
        if (c->IsRootCanvas()) roots.push_back(c);
    // Later canvases of equal order draw on top, as the raycast expects.
    std::stable_sort(roots.begin(), roots.end(), [](const Canvas* a, const Canvas* b) {
        return a->sortingOrder < b->sortingOrder;
    });
    Painter p{state, list, font};
    for (Canvas* c : roots) {
        c->SetScreenSize({state.screenWidth, state.screenHeight});
        p.Paint(c->Owner(), c->ScaleFactor());
    }
    return p.drawn;
}

}  // namespace kx
