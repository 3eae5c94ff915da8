#pragma once
// Generational ids and the slot table behind them. An id is a slot index plus the slot's generation
// when it was handed out; freeing a slot bumps its generation, so an id kept after its thing ended
// reads empty and never reaches whatever took the slot next.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace kx {

/// Slot index + generation; generation zero is the null id. `Tag` keeps ids of different tables
/// (objects, tasks) from being mixed up.
template <class Tag>
struct GenerationalId {
    uint32_t index = 0;
    uint32_t generation = 0;

    bool IsNull() const { return generation == 0; }
    explicit operator bool() const { return generation != 0; }
    uint64_t Packed() const { return (uint64_t(generation) << 32) | index; }
    static GenerationalId FromPacked(uint64_t v) { return {uint32_t(v), uint32_t(v >> 32)}; }
    /// "index:generation", for log lines.
    std::string Text() const { return std::to_string(index) + ":" + std::to_string(generation); }
    friend bool operator==(const GenerationalId&, const GenerationalId&) = default;
};

/// Values of type T in reusable slots, reached by an `Id` (a struct of `index` and `generation`).
/// Every lookup validates the generation. A slot whose generation would wrap is retired rather
/// than reused, so no id ever matches a later value.
template <class Id, class T>
class GenerationalSlots {
    using Generation = decltype(Id{}.generation);

public:
    Id Add(T value) {
        uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            index = uint32_t(slots_.size());
            slots_.push_back({});
        }
        Slot& s = slots_[index];
        s.value = std::move(value);
        s.live = true;
        ++s.generation;  // a free slot never sits at the maximum: see Remove
        ++live_;
        return Id{index, s.generation};
    }

    /// False (and nothing done) for a null, stale or foreign id.
    bool Remove(Id id) {
        Slot* s = Find(id);
        if (!s) return false;
        s->live = false;
        s->value = T{};
        --live_;
        if (s->generation != std::numeric_limits<Generation>::max()) free_.push_back(id.index);
        return true;
    }

    T* Get(Id id) {
        Slot* s = Find(id);
        return s ? &s->value : nullptr;
    }
    const T* Get(Id id) const { return const_cast<GenerationalSlots*>(this)->Get(id); }
    bool Contains(Id id) const { return Get(id) != nullptr; }
    size_t LiveCount() const { return live_; }

private:
    struct Slot {
        T value{};
        Generation generation = 0;
        bool live = false;
    };
    Slot* Find(Id id) {
        if (id.generation == 0 || id.index >= slots_.size()) return nullptr;
        Slot& s = slots_[id.index];
        return s.live && s.generation == id.generation ? &s : nullptr;
    }

    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
    size_t live_ = 0;
};

}  // namespace kx

template <class Tag>
struct std::hash<kx::GenerationalId<Tag>> {
    size_t operator()(const kx::GenerationalId<Tag>& id) const noexcept {
        return std::hash<uint64_t>{}(id.Packed());
    }
};
