#include "render/UiPainter.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "core/runtime/Game.h"
#include "core/ui/Canvas.h"
#include "core/ui/CanvasGroup.h"
#include "core/ui/Dropdown.h"
#include "core/ui/Image.h"
#include "core/ui/InputField.h"
#include "core/ui/RectTransform.h"
#include "core/ui/ScrollRect.h"
#include "core/ui/Selectable.h"
#include "core/ui/Slider.h"
#include "core/ui/Text.h"
#include "render/PictureCache.h"

namespace kx {

unsigned ToImColor(Color c, float alpha) {
    auto ch = [](float v) { return int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return IM_COL32(ch(c.r), ch(c.g), ch(c.b), ch(c.a * alpha));
}

namespace {

Color Scaled(Color c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

/// Where a label's runs go inside its rectangle (window pixels).
struct TextPlacement {
    float x = 0, y = 0, width = 0, height = 0;
    std::vector<float> widths;  // one per run
};

/// The open-list colours: a dark sheet, the row under the pointer lit, the chosen row marked.
constexpr Color kListSheet{0.13f, 0.15f, 0.18f, 0.97f};
constexpr Color kListHover{0.24f, 0.36f, 0.52f, 1};
constexpr Color kListMark{0.3f, 0.6f, 1, 1};
/// Radial fills start at the top (window pixels are y down, so -pi/2).
constexpr float kRadialStart = -kPi / 2;
/// Caret blinks: on for half a second, off for half.
constexpr double kCaretPeriod = 1.0;

struct OpenList {
    const Dropdown* dropdown;
    float scale;
    float alpha;
};

struct Painter {
    Game& game;
    const UiPaintState& state;
    ImDrawList& list;
    ImFont& font;
    int drawn = 0;
    std::vector<OpenList> openLists;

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

    /// The picture an image names, when it has one and it can be had.
    const PictureTexture* PictureOf(const Image& img) const {
        if (img.sprite.empty() || !state.pictures) return nullptr;
        return state.pictures->Find(game, img.sprite);
    }

    void PaintImage(const Image& img, const ImVec4& r, float alpha, float tint) {
        const ImU32 col = ToImColor(Scaled(img.color, tint), alpha);
        const PictureTexture* picture = PictureOf(img);
        ImVec2 a{r.x, r.y}, b{r.z, r.w};
        // The part of the picture shown: a bar fill cuts the picture, it does not squeeze it.
        ImVec2 uv0{0, 0}, uv1{1, 1};
        if (img.type == Image::Type::Filled) {
            const float f = std::clamp(img.fillAmount, 0.0f, 1.0f);
            if (f <= 0) return;
            switch (img.fillMethod) {
                case Image::FillMethod::Horizontal:
                    if (img.fillOrigin == 0) {
                        b.x = a.x + (b.x - a.x) * f;
                        uv1.x = f;
                    } else {
                        a.x = b.x - (b.x - a.x) * f;
                        uv0.x = 1 - f;
                    }
                    break;
                case Image::FillMethod::Vertical:
                    if (img.fillOrigin == 0) {
                        a.y = b.y - (b.y - a.y) * f;
                        uv0.y = 1 - f;
                    } else {
                        b.y = a.y + (b.y - a.y) * f;
                        uv1.y = f;
                    }
                    break;
                default: {
                    // Radial fills from the top, turning the authored way: a picture is cut by
                    // the angle, a plain colour is a pie.
                    const float sweep = 2 * kPi * f * (img.fillClockwise ? 1 : -1);
                    if (picture) {
                        PaintRadialPicture(*picture, a, b, sweep, col);
                        return;
                    }
                    const ImVec2 c{(a.x + b.x) / 2, (a.y + b.y) / 2};
                    const float rad = std::min(b.x - a.x, b.y - a.y) / 2;
                    list.PathLineTo(c);
                    list.PathArcTo(c, rad, kRadialStart, kRadialStart + sweep, 32);
                    list.PathFillConvex(col);
                    ++drawn;
                    return;
                }
            }
        }
        if (picture)
            list.AddImage(ImTextureID(picture->id), a, b, uv0, uv1, col);
        else
            list.AddRectFilled(a, b, col);
        ++drawn;
    }

    /// The part of the picture in [a, b] that a ray turning `sweep` radians from the top passes
    /// over: a fan from the middle through the start, every corner passed and the end, which is
    /// exact, as the rectangle's edges are straight between them.
    void PaintRadialPicture(const PictureTexture& picture, ImVec2 a, ImVec2 b, float sweep,
                            ImU32 col) {
        const ImVec2 c{(a.x + b.x) / 2, (a.y + b.y) / 2};
        const float hw = (b.x - a.x) / 2, hh = (b.y - a.y) / 2;
        if (hw <= 0 || hh <= 0) return;
        const float dir = sweep < 0 ? -1.0f : 1.0f, span = std::abs(sweep);
        std::vector<float> turns{0};  // radians turned from the start, in the sweep's direction
        for (const ImVec2 corner :
             {ImVec2{hw, hh}, ImVec2{-hw, hh}, ImVec2{-hw, -hh}, ImVec2{hw, -hh}}) {
            float d = std::fmod((std::atan2(corner.y, corner.x) - kRadialStart) * dir, 2 * kPi);
            if (d < 0) d += 2 * kPi;
            if (d < span) turns.push_back(d);
        }
        std::sort(turns.begin(), turns.end());
        turns.push_back(span);
        auto edgePoint = [&](float turn) {
            const float angle = kRadialStart + turn * dir;
            const float dx = std::cos(angle), dy = std::sin(angle);
            const float t = std::min(std::abs(dx) > 1e-6f ? hw / std::abs(dx) : 1e30f,
                                     std::abs(dy) > 1e-6f ? hh / std::abs(dy) : 1e30f);
            return ImVec2{c.x + dx * t, c.y + dy * t};
        };
        auto uv = [&](ImVec2 p) {
            return ImVec2{(p.x - a.x) / (b.x - a.x), (p.y - a.y) / (b.y - a.y)};
        };
        const int points = int(turns.size());
        list.PushTextureID(ImTextureID(picture.id));
        list.PrimReserve((points - 1) * 3, points + 1);
        const ImDrawIdx base = ImDrawIdx(list._VtxCurrentIdx);
        list.PrimWriteVtx(c, uv(c), col);
        for (const float turn : turns) {
            const ImVec2 p = edgePoint(turn);
            list.PrimWriteVtx(p, uv(p), col);
        }
        for (int i = 0; i + 1 < points; ++i) {
            list.PrimWriteIdx(base);
            list.PrimWriteIdx(ImDrawIdx(base + 1 + i));
            list.PrimWriteIdx(ImDrawIdx(base + 2 + i));
        }
        list.PopTextureID();
        ++drawn;
    }

    TextPlacement Place(const Text& t, const std::vector<TextRun>& runs, const ImVec4& r,
                        float scale) const {
        TextPlacement p;
        for (const auto& run : runs) {
            const float size = float(run.size > 0 ? run.size : t.fontSize) * scale;
            const ImVec2 s = font.CalcTextSizeA(size, 1e9f, 0, run.text.c_str());
            p.widths.push_back(s.x);
            p.width += s.x;
            p.height = std::max(p.height, s.y);
        }
        // An empty label still has a line's height (the caret of an empty field needs one).
        if (p.height <= 0) p.height = float(t.fontSize) * scale;
        const int align = int(t.alignment);
        const int col = align % 3, row = align / 3;
        p.x = col == 0 ? r.x : col == 1 ? (r.x + r.z - p.width) / 2 : r.z - p.width;
        p.y = row == 0 ? r.y : row == 1 ? (r.y + r.w - p.height) / 2 : r.w - p.height;
        return p;
    }

    void PaintText(const Text& t, const ImVec4& r, float alpha, float scale, float tint) {
        const auto runs = t.Runs();
        const TextPlacement p = Place(t, runs, r, scale);
        float x = p.x;
        for (size_t i = 0; i < runs.size(); ++i) {
            const float size = float(runs[i].size > 0 ? runs[i].size : t.fontSize) * scale;
            list.AddText(&font, size, {x, p.y}, ToImColor(Scaled(runs[i].color, tint), alpha),
                         runs[i].text.c_str());
            x += p.widths[i];
        }
        ++drawn;
    }

    /// A thin bar after the last character of the field's label, blinking.
    void PaintCaret(const InputField& f, float alpha, float scale) {
        if (std::fmod(state.time, kCaretPeriod) >= kCaretPeriod / 2) return;
        const Text* t = f.textComponent.Get();
        const auto* rt = t ? t->Owner().GetComponent<RectTransform>() : nullptr;
        if (!rt) return;
        const ImVec4 r = ToScreen(rt->CanvasRect(), scale);
        const TextPlacement p = Place(*t, t->Runs(), r, scale);
        const float x = p.x + p.width + 1, w = std::max(1.5f, 2 * scale);
        list.AddRectFilled({x, p.y}, {x + w, p.y + p.height}, ToImColor(t->color, alpha));
        ++drawn;
    }

    /// The closed dropdown's arrow at its right end.
    void PaintArrow(const Dropdown& d, const ImVec4& r, float alpha, float tint) {
        const float h = r.w - r.y, size = h * 0.22f;
        const ImVec2 c{r.z - h * 0.5f, (r.y + r.w) / 2};
        const Text* caption = d.captionText.Get();
        const Color col = Scaled(caption ? caption->color : Color::White(), tint);
        const float dir = d.IsExpanded() ? -1.0f : 1.0f;
        list.AddTriangleFilled({c.x - size, c.y - size * 0.5f * dir},
                               {c.x + size, c.y - size * 0.5f * dir},
                               {c.x, c.y + size * 0.6f * dir}, ToImColor(col, alpha));
        ++drawn;
    }

    void PaintOpenList(const OpenList& open) {
        const Dropdown& d = *open.dropdown;
        const Canvas* canvas = Canvas::RootOf(d.Owner());
        const Vec2 at = canvas ? canvas->ScreenToCanvas(state.pointer) : Vec2{-1, -1};
        const int hovered = d.OptionAt(at);
        const Text* caption = d.captionText.Get();
        const Color textColor = caption ? caption->color : Color::White();
        for (int i = 0; i < int(d.options.size()); ++i) {
            const ImVec4 r = ToScreen(d.OptionRect(i), open.scale);
            list.AddRectFilled({r.x, r.y}, {r.z, r.w},
                               ToImColor(i == hovered ? kListHover : kListSheet, open.alpha));
            if (i == d.value) {
                const float mark = std::max(2.0f, 4 * open.scale);
                list.AddRectFilled({r.x, r.y}, {r.x + mark, r.w}, ToImColor(kListMark, open.alpha));
            }
            const float h = r.w - r.y;
            const float size = caption ? float(caption->fontSize) * open.scale : h * 0.5f;
            const char* label = d.options[size_t(i)].c_str();
            const ImVec2 s = font.CalcTextSizeA(size, 1e9f, 0, label);
            list.PushClipRect({r.x, r.y}, {r.z, r.w}, true);
            list.AddText(&font, size, {r.x + h * 0.35f, (r.y + r.w - s.y) / 2},
                         ToImColor(textColor, open.alpha), label);
            list.PopClipRect();
            ++drawn;
        }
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
        const float alpha = CanvasGroup::EffectiveAlpha(o);
        const Dropdown* dropdown = nullptr;
        if (rt) {
            const ImVec4 r = ToScreen(rt->CanvasRect(), scale);
            const float tint = StateTint(o);
            if (alpha > 0) {
                if (auto* img = o.GetComponent<Image>(); img && img->IsActiveAndEnabled())
                    PaintImage(*img, r, alpha, tint);
                if (auto* s = o.GetComponent<Slider>(); s && s->IsActiveAndEnabled())
                    PaintSlider(*s, r, alpha, tint);
                if (auto* t = o.GetComponent<Text>(); t && t->IsActiveAndEnabled())
                    PaintText(*t, r, alpha, scale, tint);
                if (auto* d = o.GetComponent<Dropdown>(); d && d->IsActiveAndEnabled()) {
                    dropdown = d;
                    if (d->IsExpanded()) openLists.push_back({d, scale, alpha});
                }
            }
        }
        // Content outside a scroll rect's viewport is cut off.
        const ScrollRect* scroll = o.GetComponent<ScrollRect>();
        const RectTransform* view =
            scroll && scroll->IsActiveAndEnabled() ? scroll->Viewport() : nullptr;
        if (view) {
            const ImVec4 v = ToScreen(view->CanvasRect(), scale);
            list.PushClipRect({v.x, v.y}, {v.z, v.w}, true);
        }
        for (const auto& child : o.Children()) Paint(*child, scale);
        if (view) list.PopClipRect();
        if (alpha <= 0 || !rt) return;
        // Over the children: the arrow over the dropdown's caption row, the caret over the text.
        if (dropdown) PaintArrow(*dropdown, ToScreen(rt->CanvasRect(), scale), alpha, StateTint(o));
        if (state.editing && &state.editing->Owner() == &o)
            PaintCaret(*state.editing, alpha, scale);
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
    Painter p{game, state, list, font, 0, {}};
    for (Canvas* c : roots) {
        c->SetScreenSize({state.screenWidth, state.screenHeight});
        p.Paint(c->Owner(), c->ScaleFactor());
    }
    // An open list covers every canvas, as it takes the pointer before any of them.
    for (const OpenList& open : p.openLists) p.PaintOpenList(open);
    return p.drawn;
}

}  // namespace kx
