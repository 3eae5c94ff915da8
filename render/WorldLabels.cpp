#include "render/WorldLabels.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "core/runtime/Game.h"
#include "core/ui/Canvas.h"
#include "core/ui/CanvasGroup.h"
#include "core/ui/Text.h"
#include "render/SceneView.h"
#include "render/UiPainter.h"

namespace kx {

namespace {

/// The shadow behind a label: dark, half as opaque as the text.
constexpr Color kShadow{0, 0, 0, 0.6f};

}  // namespace

WorldLabelView WorldLabelView::Of(const ViewCamera& camera, const SceneLook& look, float width,
                                  float height) {
    WorldLabelView v;
    v.viewProjection = camera.ViewProjection(height > 0 ? width / height : 1);
    v.eye = camera.position;
    v.screenWidth = width;
    v.screenHeight = height;
    // Fog of any colour is full at its end, so a name there would float on a blank.
    v.reach = camera.farClip;
    if (look.fog && look.fogEnd > 0) v.reach = std::min(v.reach, look.fogEnd);
    return v;
}

std::optional<WorldLabelPlacement> PlaceWorldLabel(const WorldLabelView& view, Vec3 world) {
    if (!(view.screenWidth > 0) || !(view.screenHeight > 0) || !(view.reach > 0)) return {};
    const float distance = (world - view.eye).Length();
    if (!std::isfinite(distance) || distance >= view.reach) return {};
    const auto centre =
        WorldToScreen(view.viewProjection, world, view.screenWidth, view.screenHeight);
    if (!centre) return {};
    WorldLabelPlacement p;
    p.centre = *centre;
    p.distance = distance;
    const float byDistance = kWorldLabelReferenceDistance / std::max(distance, 1e-3f);
    p.scale = std::clamp(byDistance, kWorldLabelMinScale, kWorldLabelMaxScale) *
              (view.screenHeight / kWorldLabelReferenceHeight);
    const float fadeFrom = view.reach * (1 - kWorldLabelFadeSpan);
    p.alpha = std::clamp((view.reach - distance) / (view.reach - fadeFrom), 0.0f, 1.0f);
    return p;
}

std::vector<WorldLabel> CollectWorldLabels(Game& game, const WorldLabelView& view) {
    std::vector<WorldLabel> out;
    for (const Text* t : game.FindObjectsOfType<Text>()) {
        if (!t->IsActiveAndEnabled() || t->text.empty()) continue;
        const GameObject& o = t->Owner();
        if (Canvas::RootOf(o)) continue;  // screen UI, drawn by PaintUi
        const auto at = PlaceWorldLabel(view, o.Position());
        if (!at || (view.blocked && view.blocked(view.eye, o.Position()))) continue;
        const float alpha = at->alpha * CanvasGroup::EffectiveAlpha(o);
        if (alpha <= 0) continue;
        WorldLabel l{t, t->text, t->color, float(t->fontSize) * at->scale, *at};
        l.at.alpha = alpha;
        out.push_back(std::move(l));
    }
    std::stable_sort(out.begin(), out.end(), [](const WorldLabel& a, const WorldLabel& b) {
        return a.at.distance > b.at.distance;
    });
    return out;
}

int PaintWorldLabels(const std::vector<WorldLabel>& labels, ImDrawList& list, ImFont& font) {
    int drawn = 0;
    for (const WorldLabel& l : labels) {
        const char* begin = l.text.c_str();
        const char* end = begin + l.text.size();
        const ImVec2 size = font.CalcTextSizeA(l.fontSize, 1e9f, 0, begin, end);
        const ImVec2 corner{l.at.centre.x - size.x / 2, l.at.centre.y - size.y / 2};
        const float offset = std::max(1.0f, l.fontSize / 16);
        list.AddText(&font, l.fontSize, {corner.x + offset, corner.y + offset},
                     ToImColor(kShadow, l.at.alpha * l.color.a), begin, end);
        list.AddText(&font, l.fontSize, corner, ToImColor(l.color, l.at.alpha), begin, end);
        ++drawn;
    }
    return drawn;
}

}  // namespace kx
