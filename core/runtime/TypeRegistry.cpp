/*
 * Stores the type descriptions and finds them by name or by C++ type. Add creates each entry,
 * owned by types_, and indexes that same object in both maps, so either Find returns the same
 * pointer. A clash is recorded through Refuse and answered with null.
 */
#include "core/runtime/TypeRegistry.h"

namespace kx {

namespace {
template <class V, class N>
auto FindNamed(const V& list, N n) -> decltype(&list.front()) {
    // Returns the first match; the pointer aims into the vector, so growing that vector
    // invalidates it.
    for (const auto& x : list)
        if (x.name == n) return &x;
    return nullptr;
}
}  // namespace

const FieldInfo* TypeInfo::FindField(std::string_view n) const { return FindNamed(fields, n); }
const OperationInfo* TypeInfo::FindOperation(std::string_view n) const {
    return FindNamed(operations, n);
}
const EventInfo* TypeInfo::FindEvent(std::string_view n) const { return FindNamed(events, n); }
const OperationInfo* TypeInfo::FindRpc(std::string_view n) const { return FindNamed(rpcs, n); }

bool TypeInfo::IsA(const TypeInfo& other) const {
    // Compares addresses, which works because the registry holds one entry per type.
    for (const TypeInfo* t = this; t; t = t->base)
        if (t == &other) return true;
    return false;
}

TypeInfo* TypeRegistry::Add(std::string_view name, std::type_index type) {
    const std::string n(name);
    if (auto it = byName_.find(n); it != byName_.end()) {
        Refuse("type '" + n + "' is registered twice" +
               (it->second->type == type ? "" : " (by two different classes)"));
        return nullptr;
    }
    if (auto it = byType_.find(type); it != byType_.end()) {
        Refuse("type '" + n + "' is already registered as '" + it->second->name + "'");
        return nullptr;
    }
    auto info = std::make_unique<TypeInfo>();
    info->name = n;
    info->type = type;
    // Taken before the move below: the heap object stays put when types_ grows, so the maps'
    // pointers remain valid.
    TypeInfo& ref = *info;
    byName_[ref.name] = &ref;
    byType_[type] = &ref;
    types_.push_back(std::move(info));
    return &ref;
}

const TypeInfo* TypeRegistry::Find(std::string_view name) const {
    auto it = byName_.find(std::string(name));
    return it == byName_.end() ? nullptr : it->second;
}

const TypeInfo* TypeRegistry::Find(std::type_index type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}

}  // namespace kx
