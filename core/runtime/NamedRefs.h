#pragma once
// Fields that name a prefab, a scene or a data asset. Data gives the name; it is checked when the
// file that holds it loads, so a misspelt name is a load error with the file and JSON path, not a
// failure the first time the game uses it.
#include <string>
#include <typeindex>

#include "core/runtime/FieldCodec.h"

namespace kx {

class Game;

/// data/prefabs/NAME.json. Empty: none.
struct PrefabRef {
    std::string name;
    PrefabRef() = default;
    PrefabRef(std::string n) : name(std::move(n)) {}
    PrefabRef(const char* n) : name(n) {}
    bool Empty() const { return name.empty(); }
    friend bool operator==(const PrefabRef&, const PrefabRef&) = default;
};

/// A scene of the build table (data/scenes/build.json). Empty: none.
struct SceneRef {
    std::string name;
    SceneRef() = default;
    SceneRef(std::string n) : name(std::move(n)) {}
    SceneRef(const char* n) : name(n) {}
    bool Empty() const { return name.empty(); }
    friend bool operator==(const SceneRef&, const SceneRef&) = default;
};

/// A data asset of type T (data/assets/NAME.json). Empty: none.
template <class T>
struct AssetRef {
    std::string name;
    AssetRef() = default;
    AssetRef(std::string n) : name(std::move(n)) {}
    AssetRef(const char* n) : name(n) {}
    bool Empty() const { return name.empty(); }
    /// The loaded asset (loaded on first use and kept by the game), or null.
    T* Get(Game& game) const;
    friend bool operator==(const AssetRef&, const AssetRef&) = default;
};

namespace detail {
bool CheckPrefab(Game& game, const std::string& name, std::string& error);
bool CheckScene(Game& game, const std::string& name, std::string& error);
bool CheckAsset(Game& game, std::type_index type, const std::string& name, std::string& error);

/// Reads a name and, where the reader has a game, checks it.
template <class Check>
bool ReadName(const Json& j, std::string& out, FieldReader& r, const char* what, Check check) {
    if (j.is_null()) {
        out.clear();
        return true;
    }
    if (!j.is_string())
        return r.Fail(std::string("expected a ") + what + " name, found " + JsonKind(j));
    std::string name = j.get<std::string>();
    std::string err;
    if (!name.empty() && r.game && !check(*r.game, name, err)) return r.Fail(err);
    out = std::move(name);
    return true;
}

inline ValueDesc ReferenceDesc(const char* name) {
    return MakeDesc(ValueDesc::Kind::Reference, name);
}
}  // namespace detail

template <>
struct FieldCodec<PrefabRef> {
    static const ValueDesc& Desc() {
        static const ValueDesc d = detail::ReferenceDesc("prefab");
        return d;
    }
    static Json Write(const PrefabRef& v) { return v.name; }
    static bool Read(const Json& j, PrefabRef& out, FieldReader& r) {
        return detail::ReadName(j, out.name, r, "prefab", detail::CheckPrefab);
    }
};

template <>
struct FieldCodec<SceneRef> {
    static const ValueDesc& Desc() {
        static const ValueDesc d = detail::ReferenceDesc("scene");
        return d;
    }
    static Json Write(const SceneRef& v) { return v.name; }
    static bool Read(const Json& j, SceneRef& out, FieldReader& r) {
        return detail::ReadName(j, out.name, r, "scene", detail::CheckScene);
    }
};

template <class T>
struct FieldCodec<AssetRef<T>> {
    static const ValueDesc& Desc() {
        static const ValueDesc d = detail::ReferenceDesc("asset");
        return d;
    }
    static Json Write(const AssetRef<T>& v) { return v.name; }
    static bool Read(const Json& j, AssetRef<T>& out, FieldReader& r) {
        return detail::ReadName(j, out.name, r, "data asset",
                                [](Game& g, const std::string& n, std::string& e) {
                                    return detail::CheckAsset(g, typeid(T), n, e);
                                });
    }
};

}  // namespace kx

#include "core/runtime/Game.h"

namespace kx {
template <class T>
T* AssetRef<T>::Get(Game& game) const {
    return name.empty() ? nullptr : game.LoadAsset<T>(name);
}
}  // namespace kx
