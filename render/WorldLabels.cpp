/*
 * Draws each Text that stands in the 3D scene rather than on a Canvas. WorldLabelView::Of turns
 * the frame's camera and fog into a view, CollectWorldLabels places each candidate with
 * PlaceWorldLabel and orders the survivors, and PaintWorldLabels writes them to an ImGui draw
 * list. The view comes out of Of with an empty blocked test, so nothing is hidden until the caller
 * assigns one, such as the function SolidBlocker returns. WorldLabelFades holds the only state
 * kept between frames and needs one EndFrame after the frame's Step calls.
 */
#include "render/WorldLabels.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "core/physics/PhysicsWorld.h"
#include "core/runtime/Game.h"
#include "core/scenephysics/PhysicsSystem.h"
#include "core/scenephysics/Rigidbody.h"
#include "core/ui/Canvas.h"
#include "core/ui/CanvasGroup.h"
#include "core/ui/Text.h"
#include "render/SceneView.h"
#include "render/UiPainter.h"

namespace kx {

namespace {

/// The shadow behind a label: dark, half as opaque as the text.
constexpr Color kShadow{0, 0, 0, 0.6f};

/// What a label belongs to: the car it rides on, or the object that carries it.
const GameObject& Carrier(const GameObject& label) {
    for (const GameObject* o = &label; o; o = o->Parent())
        if (o->GetComponent<Rigidbody>()) return *o;
    return label;
}

bool IsUnder(const GameObject& o, const GameObject& root) {
    for (const GameObject* p = &o; p; p = p->Parent())
        if (p == &root) return true;
    return false;
}

}  // namespace

// The returned function keeps a reference to game and must not outlive it. Sync runs once here
// rather than per ray, so a blocker kept over later frames would not see bodies moved since unless
// something else syncs them.
std::function<bool(Vec3, Vec3, const GameObject&)> SolidBlocker(Game& game) {
    // Bodies enabled or moved since the last step are in the world before the frame's rays.
    game.Get<PhysicsSystem>().Sync();
    return [&game](Vec3 eye, Vec3 point, const GameObject& label) {
        const Vec3 gap = point - eye;
        const float length = gap.Length();
        const PhysicsWorld* world = game.Get<PhysicsSystem>().ActiveWorld();
        // The negated comparison also catches a NaN length, and a near-zero one never reaches the
        // division below.
        if (!world || !(length > 1e-3f)) return false;
        // Every layer a ray sees, cars included: the labelled car's own bodies are passed over by
        // the object they belong to, not by their layer, so a car in front still counts.
        const GameObject& own = Carrier(label);
        // All hits are needed, not just the first: the label's own car may be struck before the
        // wall behind it.
        for (const RaycastHit& hit : world->RaycastAll(eye, gap / length, length)) {
            const auto* c =
                dynamic_cast<const Component*>(game.Objects().Get(ObjectId::FromPacked(hit.user)));
            // A hit whose id no longer resolves to a Component cannot be shown to be the label's
            // own, so it counts as blocking.
            if (!c || !IsUnder(c->Owner(), own)) return true;
        }
        return false;
    };
}

float WorldLabelFades::Step(ObjectId label, bool hidden, float dt) {
    const float target = hidden ? 0.0f : 1.0f;
    auto [it, added] = shares_.try_emplace(label, Share{target, true});
    Share& s = it->second;
    s.stepped = true;
    if (added) return s.shown;
    // With dt 0.03 the step is 0.03 / 0.15 = 0.2, so a full fade takes five such frames. A
    // negative dt moves nothing.
    const float step = std::max(dt, 0.0f) / kWorldLabelHideFade;
    s.shown = hidden ? std::max(target, s.shown - step) : std::min(target, s.shown + step);
    return s.shown;
}

void WorldLabelFades::EndFrame() {
    // Erasing comes before the flags are cleared; the other way round every label would be
    // forgotten each frame.
    std::erase_if(shares_, [](const auto& entry) { return !entry.second.stepped; });
    for (auto& [label, share] : shares_) share.stepped = false;
}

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
    // Negated comparisons refuse NaN sizes as well as zero and negative ones.
    if (!(view.screenWidth > 0) || !(view.screenHeight > 0) || !(view.reach > 0)) return {};
    const float distance = (world - view.eye).Length();
    if (!std::isfinite(distance) || distance >= view.reach) return {};
    const auto centre =
        WorldToScreen(view.viewProjection, world, view.screenWidth, view.screenHeight);
    if (!centre) return {};
    WorldLabelPlacement p;
    p.centre = *centre;
    p.distance = distance;
    // At 20 m the ratio 10 / 20 = 0.5 is raised to 0.6, and a window 1080 pixels tall multiplies
    // that by 1.5, giving 0.9.
    const float byDistance = kWorldLabelReferenceDistance / std::max(distance, 1e-3f);
    p.scale = std::clamp(byDistance, kWorldLabelMinScale, kWorldLabelMaxScale) *
              (view.screenHeight / kWorldLabelReferenceHeight);
    // With a reach of 1000 the fade begins at 800, so a label at 900 has alpha 100 / 200 = 0.5.
    const float fadeFrom = view.reach * (1 - kWorldLabelFadeSpan);
    p.alpha = std::clamp((view.reach - distance) / (view.reach - fadeFrom), 0.0f, 1.0f);
    return p;
}

std::vector<WorldLabel> CollectWorldLabels(Game& game, const WorldLabelView& view,
                                           WorldLabelFades* fades, float dt) {
    std::vector<WorldLabel> out;
    for (const Text* t : game.FindObjectsOfType<Text>()) {
        if (!t->IsActiveAndEnabled() || t->text.empty()) continue;
        const GameObject& o = t->Owner();
        if (Canvas::RootOf(o)) continue;  // screen UI, drawn by PaintUi
        const auto at = PlaceWorldLabel(view, o.Position());
        if (!at) continue;
        float alpha = at->alpha * CanvasGroup::EffectiveAlpha(o);
        // Leaving here spares the ray, but also skips Step, so the label's fade is dropped at
        // EndFrame.
        if (alpha <= 0) continue;
        const bool hidden = view.blocked && view.blocked(view.eye, o.Position(), o);
        alpha *= fades ? fades->Step(t->Id(), hidden, dt) : (hidden ? 0.0f : 1.0f);
        if (alpha <= 0) continue;
        WorldLabel l{t, t->text, t->color, float(t->fontSize) * at->scale, *at};
        l.at.alpha = alpha;
        out.push_back(std::move(l));
    }
    if (fades) fades->EndFrame();
    // A stable sort keeps labels at equal distance in the order they were found.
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
        // Text 32 pixels high gets a shadow 2 pixels off; small text still gets one whole pixel.
        const float offset = std::max(1.0f, l.fontSize / 16);
        list.AddText(&font, l.fontSize, {corner.x + offset, corner.y + offset},
                     ToImColor(kShadow, l.at.alpha * l.color.a), begin, end);
        list.AddText(&font, l.fontSize, corner, ToImColor(l.color, l.at.alpha), begin, end);
        ++drawn;
    }
    return drawn;
}

}  // namespace kx
