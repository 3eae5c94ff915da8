/*
 * Delivers pointer events to the handler components of an object and finds which object should get
 * them. The Find functions climb from the object that was hit or pressed towards the root, and
 * DispatchPointerEvent then calls the matching hook on each handler of the chosen object. Takes is
 * the shared test for a component that can hear events now.
 */
#include "core/ui/PointerHandler.h"

#include <vector>

#include "core/runtime/Game.h"

namespace kx {

namespace {

const char* HookName(PointerEventKind kind) {
    switch (kind) {
        case PointerEventKind::Enter:
            return "OnPointerEnter";
        case PointerEventKind::Exit:
            return "OnPointerExit";
        case PointerEventKind::Down:
            return "OnPointerDown";
        case PointerEventKind::Up:
            return "OnPointerUp";
        case PointerEventKind::Click:
            return "OnPointerClick";
        case PointerEventKind::BeginDrag:
            return "OnBeginDrag";
        case PointerEventKind::Drag:
            return "OnDrag";
        case PointerEventKind::EndDrag:
            return "OnEndDrag";
    }
    return "OnPointer";
}

bool Takes(const Component& c) {
    // PointerHandler is a base separate from Component, so only a dynamic_cast can get from one to
    // the other; it gives null for components that do not handle the pointer.
    return c.IsActiveAndEnabled() && !c.IsDestroying() && dynamic_cast<const PointerHandler*>(&c);
}

}  // namespace

bool DispatchPointerEvent(GameObject& object, PointerEventKind kind, Vec2 delta) {
    // A handler may add, remove or switch off components: deliver to those there at the start.
    std::vector<Ref<Component>> handlers;
    for (const auto& c : object.Components())
        if (Takes(*c)) handlers.emplace_back(c.get());
    if (handlers.empty()) return false;
    Game& game = object.GetGame();
    for (const Ref<Component>& r : handlers) {
        Component* c = r.Get();
        // Checked again because an earlier handler may have destroyed or disabled this component
        // since the list was made.
        if (!c || !Takes(*c)) continue;
        auto* h = dynamic_cast<PointerHandler*>(c);
        game.Guard(*c, HookName(kind), [&] {
            switch (kind) {
                case PointerEventKind::Enter:
                    h->OnPointerEnter();
                    break;
                case PointerEventKind::Exit:
                    h->OnPointerExit();
                    break;
                case PointerEventKind::Down:
                    h->OnPointerDown();
                    break;
                case PointerEventKind::Up:
                    h->OnPointerUp();
                    break;
                case PointerEventKind::Click:
                    h->OnPointerClick();
                    break;
                case PointerEventKind::BeginDrag:
                    h->OnBeginDrag();
                    break;
                case PointerEventKind::Drag:
                    h->OnDrag(delta);
                    break;
                case PointerEventKind::EndDrag:
                    h->OnEndDrag();
                    break;
            }
        });
    }
    // True reflects the handlers found at the start, even if some were skipped or threw.
    return true;
}

bool DispatchDrag(GameObject& object, Vec2 delta) {
    // Each of the three events collects its handlers afresh, so a component that disables itself
    // in OnBeginDrag hears neither the move nor the end.
    if (!DispatchPointerEvent(object, PointerEventKind::BeginDrag)) return false;
    DispatchPointerEvent(object, PointerEventKind::Drag, delta);
    DispatchPointerEvent(object, PointerEventKind::EndDrag);
    return true;
}

bool HasPointerHandler(const GameObject& object) {
    for (const auto& c : object.Components())
        if (Takes(*c)) return true;
    return false;
}

GameObject* FindPointerTarget(GameObject& hit) {
    for (GameObject* o = &hit; o; o = o->Parent())
        if (HasPointerHandler(*o)) return o;
    return nullptr;
}

GameObject* FindDragTarget(GameObject& pressed) {
    // Handlers that refuse drags are passed over: a press on a button inside a scrolling list
    // climbs to the list. Takes has already proved that the cast succeeds.
    for (GameObject* o = &pressed; o; o = o->Parent())
        for (const auto& c : o->Components())
            if (Takes(*c) && dynamic_cast<const PointerHandler*>(c.get())->TakesDrag()) return o;
    // May be an object without any handler; DispatchDrag then returns false.
    return &pressed;
}

}  // namespace kx
