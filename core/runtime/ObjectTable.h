#pragma once
// Slot table behind every Ref<T>: lookups validate the generation, so a destroyed object reads
// null.
#include "core/base/Generational.h"
#include "core/runtime/ObjectId.h"

namespace kx {

class Object;

class ObjectTable {
public:
    ObjectId Add(Object* object) { return slots_.Add(object); }
    void Remove(ObjectId id) { slots_.Remove(id); }
    Object* Get(ObjectId id) const {
        Object* const* o = slots_.Get(id);
        return o ? *o : nullptr;
    }
    size_t LiveCount() const { return slots_.LiveCount(); }

private:
    GenerationalSlots<ObjectId, Object*> slots_;
};

}  // namespace kx
