/*
 * Polls each live watch once per frame and ends it when its owner is gone or its poll throws.
 * order_ owns the entries and sets the polling order, while entries_ maps handles to the same
 * entries. Ending a watch clears its alive flag and drops its handle; the entry itself stays until
 * the sweep that closes Update.
 */
#include "core/tween/ValueWatch.h"

#include <exception>

#include "core/runtime/Game.h"
#include "core/runtime/GameObject.h"

namespace kx {

struct ValueWatch::Entry {
    Handle handle{};
    ObjectId owner{};
    std::function<void()> poll;  // reads the source, reports a change
    bool alive = true;
};

ValueWatch::ValueWatch(Game& game) : game_(game) {
    frameHook_ = game_.OnFrameSystems().Connect([this] { Update(); });
}

ValueWatch::~ValueWatch() = default;

Handle ValueWatch::Add(ObjectId owner, std::function<void()> poll) {
    auto e = std::make_unique<Entry>();
    // The slot table stores a raw pointer, which stays good when order_ grows because each Entry
    // is its own heap allocation.
    e->handle = entries_.Add(e.get());
    e->owner = owner;
    e->poll = std::move(poll);
    const Handle handle = e->handle;
    order_.push_back(std::move(e));
    return handle;
}

Handle ValueWatch::Refuse() {
    game_.ReportError("ValueWatch: a watch needs both a source and a handler; none was made");
    return {};
}

void ValueWatch::Dispose(Handle watch) {
    Entry* const* e = entries_.Get(watch);
    if (!e) return;
    (*e)->alive = false;
    entries_.Remove(watch);
}

void ValueWatch::Update() {
    // Watches made by handlers during this pass are first read in the next frame.
    const size_t count = order_.size();
    for (size_t i = 0; i < count; ++i) {
        Entry& e = *order_[i];
        if (!e.alive) continue;
        // A null owner skips this test; otherwise a vanished owner ends the watch before its
        // source is read again.
        if (!e.owner.IsNull() && !game_.Objects().Get(e.owner)) {
            Dispose(e.handle);
            continue;
        }
        try {
            e.poll();
        } catch (const std::exception& ex) {
            game_.ReportError("ValueWatch of " + OwnerName(e.owner) + " failed: " + ex.what() +
                              "; the watch is ended");
            Dispose(e.handle);
        } catch (...) {
            game_.ReportError("ValueWatch of " + OwnerName(e.owner) +
                              " failed; the watch is ended");
            Dispose(e.handle);
        }
    }
    // Freeing waits until here: erasing inside the loop would shift the indices and could destroy
    // a poll function that is still running.
    std::erase_if(order_, [](const std::unique_ptr<Entry>& e) { return !e->alive; });
}

std::string ValueWatch::OwnerName(ObjectId owner) const {
    Object* object = game_.Objects().Get(owner);
    if (auto* o = dynamic_cast<GameObject*>(object)) return "'" + o->Name() + "'";
    if (auto* c = dynamic_cast<Component*>(object))
        return std::string(c->TypeName()) + " on '" + c->Owner().Name() + "'";
    return "no owner";
}

}  // namespace kx
