#include "core/tween/ValueWatch.h"

#include <exception>

#include "core/runtime/Game.h"
#include "core/runtime/GameObject.h"

namespace kx {

struct ValueWatch::Entry {
    uint64_t id = 0;
    ObjectId owner{};
    std::function<void()> poll;  // reads the source, reports a change
    bool alive = true;
};

void WatchHandle::Dispose() const {
    if (watch_) watch_->Dispose(id_);
}

bool WatchHandle::IsActive() const { return watch_ && watch_->byId_.contains(id_); }

ValueWatch::ValueWatch(Game& game) : game_(game) {
    frameHook_ = game_.OnFrameSystems().Connect([this] { Update(); });
}

ValueWatch::~ValueWatch() = default;

WatchHandle ValueWatch::Add(ObjectId owner, std::function<void()> poll) {
    auto e = std::make_unique<Entry>();
    e->id = nextId_++;
    e->owner = owner;
    e->poll = std::move(poll);
    byId_.emplace(e->id, e.get());
    entries_.push_back(std::move(e));
    return WatchHandle(this, entries_.back()->id);
}

WatchHandle ValueWatch::Refuse() {
    game_.ReportError("ValueWatch: a watch needs both a source and a handler; none was made");
    return {};
}

void ValueWatch::Dispose(uint64_t id) {
    auto it = byId_.find(id);
    if (it == byId_.end()) return;
    it->second->alive = false;
    byId_.erase(it);
}

void ValueWatch::Update() {
    // Watches made by handlers during this pass are first read in the next frame.
    const size_t count = entries_.size();
    for (size_t i = 0; i < count; ++i) {
        Entry& e = *entries_[i];
        if (!e.alive) continue;
        if (!e.owner.IsNull() && !game_.Objects().Get(e.owner)) {
            Dispose(e.id);
            continue;
        }
        try {
            e.poll();
        } catch (const std::exception& ex) {
            game_.ReportError("ValueWatch of " + OwnerName(e.owner) + " failed: " + ex.what() +
                              "; the watch is ended");
            Dispose(e.id);
        } catch (...) {
            game_.ReportError("ValueWatch of " + OwnerName(e.owner) +
                              " failed; the watch is ended");
            Dispose(e.id);
        }
    }
    std::erase_if(entries_, [](const std::unique_ptr<Entry>& e) { return !e->alive; });
}

std::string ValueWatch::OwnerName(ObjectId owner) const {
    Object* object = game_.Objects().Get(owner);
    if (auto* o = dynamic_cast<GameObject*>(object)) return "'" + o->Name() + "'";
    if (auto* c = dynamic_cast<Component*>(object))
        return std::string(c->TypeName()) + " on '" + c->Owner().Name() + "'";
    return "no owner";
}

}  // namespace kx
