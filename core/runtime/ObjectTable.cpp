/*
 * Hands out ids pairing a slot index with a generation and reuses freed slots, so an old id no
 * longer matches.
 */
#include "core/runtime/ObjectTable.h"

namespace kx {

ObjectId ObjectTable::Add(Object* object) {
    uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = uint32_t(slots_.size());
        slots_.push_back({});
    }
    // A slot last used with generation 3 returns with 4, so ids holding 3 stop matching.
    Slot& s = slots_[index];
    s.object = object;
    // Generation 0 is reserved for null; wrap past it.
    if (++s.generation == 0) s.generation = 1;
    ++live_;
    return {index, s.generation};
}

void ObjectTable::Remove(ObjectId id) {
    if (id.index >= slots_.size()) return;
    Slot& s = slots_[id.index];
    // A stale or repeated removal must not free the slot twice.
    if (s.generation != id.generation || !s.object) return;
    s.object = nullptr;
    free_.push_back(id.index);
    --live_;
}

}  // namespace kx
