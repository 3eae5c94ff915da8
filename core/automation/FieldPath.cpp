#include "core/automation/FieldPath.h"

#include "core/runtime/Game.h"

namespace kx {

FieldRead ReadFieldPath(Game& game, const std::string& path) {
    FieldRead r;
    std::string objectPart, rest = path;
    if (const auto hash = path.find('#'); hash != std::string::npos) {
        objectPart = path.substr(0, hash);
        rest = path.substr(hash + 1);
    }
    const auto dot = rest.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == rest.size()) {
        r.error = "expected CLASS.FIELD, found '" + path + "'";
        return r;
    }
    const std::string cls = rest.substr(0, dot);
    std::string fieldPath = rest.substr(dot + 1);
    const TypeInfo* type = game.Types().Find(cls);
    if (!type || !type->isComponent) {
        r.error = "unknown component class '" + cls + "'";
        return r;
    }
    Component* c = nullptr;
    if (!objectPart.empty()) {
        GameObject* o = game.FindObject(objectPart, true);
        if (!o) {
            r.error = "object not found: " + objectPart;
            return r;
        }
        c = o->GetComponentByTypeName(cls);
        if (!c) {
            r.error = "object " + objectPart + " has no " + cls;
            return r;
        }
    } else {
        c = game.FindComponentByTypeName(cls, true);
        if (!c) {
            r.error = "no " + cls + " in the loaded scenes";
            return r;
        }
    }
    const auto fdot = fieldPath.find('.');
    const std::string fieldName = fieldPath.substr(0, fdot);
    const FieldInfo* f = type->FindField(fieldName);
    if (!f) {
        r.error = cls + " has no field '" + fieldName + "'";
        return r;
    }
    Json v = f->get(AccessorSelf(c));
    std::string sub = fdot == std::string::npos ? "" : fieldPath.substr(fdot + 1);
    while (!sub.empty()) {
        const auto d = sub.find('.');
        const std::string step = sub.substr(0, d);
        sub = d == std::string::npos ? "" : sub.substr(d + 1);
        if (v.is_object() && v.contains(step)) {
            v = v[step];
        } else if (v.is_array() && !step.empty() &&
                   step.find_first_not_of("0123456789") == std::string::npos &&
                   std::stoul(step) < v.size()) {
            v = v[std::stoul(step)];
        } else {
            r.error = path + ": no member '" + step + "'";
            return r;
        }
    }
    r.ok = true;
    r.value = std::move(v);
    return r;
}

}  // namespace kx
