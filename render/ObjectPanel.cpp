/*
 * Draws a live inspector of the loaded scenes with Dear ImGui, and a small frame-time readout. A
 * click in the object tree sets the selection, and the component list below reads that object's
 * fields as JSON through the type registry. The widgets change a copy of a field's JSON, and a
 * changed copy goes back through EditField, which has the field's own setter check it. ImGui keeps
 * stacks of IDs, styles and windows, so each push or begin needs its matching pop or end on every
 * path.
 */
#include "render/ObjectPanel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "core/runtime/Component.h"
#include "core/runtime/EnumTable.h"
#include "core/runtime/Game.h"
#include "core/runtime/GameObject.h"
#include "core/runtime/Scene.h"
#include "core/runtime/SceneManager.h"
#include "core/runtime/TypeRegistry.h"

namespace kx {

// Walks from the component's own type up to the root, then lists in reverse, so inherited fields
// come before those the derived type adds. The rows point into the type's field table and hold
// values as read at this moment.
std::vector<PanelField> ListFields(Component& c) {
    std::vector<const TypeInfo*> chain;
    for (const TypeInfo* t = &c.Type(); t; t = t->base) chain.push_back(t);
    std::vector<PanelField> out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        for (const FieldInfo& f : (*it)->fields) {
            PanelField row;
            row.field = &f;
            row.owner = (*it)->name;
            // A getter that throws costs only its own row: the message is kept in the row and the
            // remaining fields are still listed.
            try {
                row.value = f.get(AccessorSelf(&c));
            } catch (const std::exception& e) {
                row.error = e.what();
            }
            out.push_back(std::move(row));
        }
    }
    return out;
}

// Replaces the part of a field that `at` points to, or the whole field when `at` is empty. It
// reads the full value, changes that part and hands everything to the setter, so the setter sees a
// complete value. For a list [5, 6, 7], `at` = /1 and `part` = 9 it passes [5, 9, 7]. `error` is
// written only when the result is false.
bool EditField(Game& game, Component& c, const std::string& fieldName, const Json::json_pointer& at,
               const Json& part, std::string& error) {
    const std::string label =
        std::string(c.TypeName()) + "." + fieldName + " on '" + c.Owner().Path() + "'";
    const FieldInfo* field = nullptr;
    // Searches from the derived type towards the root, so the nearest declaration of a name wins.
    for (const TypeInfo* t = &c.Type(); t && !field; t = t->base) field = t->FindField(fieldName);
    if (!field) {
        error = std::string(c.TypeName()) + " has no field '" + fieldName + "'";
        return false;
    }
    // A property is refused even if it has a setter.
    if (!field->set || field->isProperty) {
        error = label + " is a read-only property";
        return false;
    }
    FieldReader reader;
    reader.game = &game;
    reader.resolve = [&game](const std::string& p) { return game.FindObject(p, true); };
    try {
        Json whole = field->get(AccessorSelf(&c));
        // Indexing by pointer would create a missing entry, so the path has to exist already; an
        // edit cannot add members or lengthen a list.
        if (!at.empty() && !whole.contains(at)) {
            error = label + ": nothing at " + at.to_string();
            return false;
        }
        whole[at] = part;
        if (field->set(AccessorSelf(&c), whole, reader)) return true;
    } catch (const std::exception& e) {
        error = label + ": " + e.what();
        return false;
    }
    // Reached when the setter returns false without throwing; the reason is then in the reader.
    error = label + ": " + reader.error;
    return false;
}

void ObjectPanel::AddFrame(float seconds) {
    // Written as a negation so that NaN is dropped along with negative times; either would spoil
    // the running values.
    if (!(seconds >= 0)) return;
    // The first frame is taken as it is, and later ones move the average a tenth of the way: 16 ms
    // followed by a 36 ms frame gives 18 ms.
    smoothed_ = smoothed_ <= 0 ? seconds : smoothed_ + (seconds - smoothed_) * 0.1f;
    // The worst frame decays slowly, so a hitch stays readable for a moment.
    worst_ = std::max(seconds, worst_ * 0.995f);
}

void ObjectPanel::Draw(Game& game) {
    // Drawn before the test of `open_`, so the readout works with the inspector closed. It takes
    // no input, so clicks pass through it.
    if (frameTime_) {
        ImGui::SetNextWindowPos({10, 10}, ImGuiCond_Always);
        ImGui::SetNextWindowBgAlpha(0.6f);
        ImGui::Begin("##frametime", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                         ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings);
        ImGui::Text("%.2f ms  %.0f fps  (worst %.1f ms)", double(smoothed_) * 1000,
                    smoothed_ > 0 ? 1.0 / double(smoothed_) : 0.0, double(worst_) * 1000);
        ImGui::End();
    }
    if (!open_) return;
    ImGui::SetNextWindowSize({520, 600}, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos({20, 40}, ImGuiCond_FirstUseEver);
    if (ImGui::Begin("ObjectPanel", &open_, ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::BeginChild("tree", {0, ImGui::GetContentRegionAvail().y * 0.4f}, true);
        // The tree comes first, so an object clicked in it is already the one whose components are
        // drawn below in this frame.
        DrawTree(game);
        ImGui::EndChild();
        ImGui::BeginChild("components", {0, 0}, true);
        DrawComponents(game);
        ImGui::EndChild();
    }
    // ImGui wants End even when Begin returned false for a collapsed window, so this stays outside
    // the if.
    ImGui::End();
}

void ObjectPanel::DrawTree(Game& game) {
    // A std::function, because the lambda has to call itself by name for the children.
    std::function<void(GameObject&)> node = [&](GameObject& o) {
        ImGuiTreeNodeFlags flags =
            ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_SpanFullWidth;
        if (o.Children().empty()) flags |= ImGuiTreeNodeFlags_Leaf;
        if (&o == selected_.Get()) flags |= ImGuiTreeNodeFlags_Selected;
        if (!o.ActiveSelf()) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(150, 150, 150, 255));
        // The node's ID comes from the object's handle, not its name, so siblings with equal names
        // open and close separately and a rename keeps the node's state.
        const bool opened = ImGui::TreeNodeEx(reinterpret_cast<void*>(uintptr_t(o.Id().Packed())),
                                              flags, "%s", o.Name().c_str());
        if (!o.ActiveSelf()) ImGui::PopStyleColor();
        // This asks about the last item drawn, so it has to come before the children add theirs.
        if (ImGui::IsItemClicked()) selected_ = Ref<GameObject>(&o);
        if (opened) {
            for (const auto& child : o.Children()) node(*child);
            ImGui::TreePop();
        }
    };
    for (Scene* scene : game.Scenes().LoadedScenes()) {
        if (!ImGui::TreeNodeEx(scene, ImGuiTreeNodeFlags_DefaultOpen, "%s", scene->Name().c_str()))
            continue;
        for (const auto& root : scene->Roots()) node(*root);
        ImGui::TreePop();
    }
}

void ObjectPanel::DrawComponents(Game& game) {
    // Selection is by handle: a destroyed object simply reads as none.
    GameObject* o = selected_.Get();
    if (!o) {
        ImGui::TextDisabled("Select an object above.");
        return;
    }
    ImGui::Text("%s", o->Path().c_str());
    if (!lastError_.empty()) ImGui::TextColored({1, 0.4f, 0.4f, 1}, "%s", lastError_.c_str());
    for (const auto& comp : o->Components()) {
        Component& c = *comp;
        // Keeps the widgets of two components of the same type apart.
        ImGui::PushID(&c);
        if (ImGui::CollapsingHeader(std::string(c.TypeName()).c_str(),
                                    ImGuiTreeNodeFlags_DefaultOpen) &&
            ImGui::BeginTable("fields", 2,
                              ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg |
                                  ImGuiTableFlags_BordersInnerV)) {
            for (PanelField& row : ListFields(c)) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(row.field->name.c_str());
                ImGui::TableNextColumn();
                if (!row.error.empty()) {
                    ImGui::TextDisabled("unreadable: %s", row.error.c_str());
                    // Skips ahead of the PushID below, so the ID stack stays balanced.
                    continue;
                }
                ImGui::PushID(row.field->name.c_str());
                // The widgets write into this copy, and row.value stays as the reading to compare
                // with. Pressing Enter on unchanged text therefore calls no setter.
                Json edited = row.value;
                if (DrawValue("##v", row.field->desc, edited, row.Writable()) &&
                    edited != row.value) {
                    std::string error;
                    // The empty pointer replaces the whole field, since nested edits are already
                    // merged into `edited`. A failure message stays on the panel until a later
                    // edit succeeds.
                    if (!EditField(game, c, row.field->name, Json::json_pointer(), edited, error))
                        lastError_ = error;
                    else
                        lastError_.clear();
                }
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        ImGui::PopID();
    }
}

// Draws the widget that fits both the declared kind and the JSON actually held, writes the new
// value into `value` and returns true if the user changed it. When the two disagree, the case
// falls through to the later ones, ending in plain text. A missing description goes straight to
// that text.
bool ObjectPanel::DrawValue(const char* label, const ValueDesc* desc, Json& value, bool writable) {
    using K = ValueDesc::Kind;
    const K kind = desc ? desc->kind : K::Other;
    ImGui::SetNextItemWidth(-1);
    // The cases below leave by break and not by return, so the matching EndDisabled is always
    // reached.
    if (!writable) ImGui::BeginDisabled();
    bool changed = false;
    switch (kind) {
        case K::Bool:
            if (value.is_boolean()) {
                bool b = value.get<bool>();
                changed = ImGui::Checkbox(label, &b);
                value = b;
                break;
            }
            [[fallthrough]];
        case K::Int:
            if (value.is_number_integer()) {
                long long v = value.get<long long>();
                changed = ImGui::DragScalar(label, ImGuiDataType_S64, &v, 0.2f);
                value = v;
                break;
            }
            [[fallthrough]];
        case K::Float:
            if (value.is_number()) {
                double v = value.get<double>();
                changed = ImGui::DragScalar(label, ImGuiDataType_Double, &v, 0.01f);
                value = v;
                break;
            }
            [[fallthrough]];
        case K::String:
        case K::Reference:
        case K::Object:
            if (value.is_string() || value.is_null()) {
                char buf[256];
                std::snprintf(buf, sizeof buf, "%s",
                              value.is_string() ? value.get<std::string>().c_str() : "");
                // Committed on Enter, so a half-typed name is not checked letter by letter.
                if (ImGui::InputText(label, buf, sizeof buf,
                                     ImGuiInputTextFlags_EnterReturnsTrue)) {
                    // Emptying an Object field stores null, while a String or Reference field gets
                    // an empty string.
                    value = kind == K::Object && buf[0] == 0 ? Json(nullptr) : Json(buf);
                    changed = true;
                }
                break;
            }
            [[fallthrough]];
        case K::Enum:
            if (desc && desc->enumTable && (value.is_string() || value.is_number_integer())) {
                // The value may be stored by name or by number; the list compares names, so a
                // number is translated first. A choice is written back as a name.
                const std::string current =
                    value.is_string()
                        ? value.get<std::string>()
                        : std::string(desc->enumTable->NameOf(value.get<long long>()));
                if (ImGui::BeginCombo(label, current.c_str())) {
                    for (const auto& [name, number] : desc->enumTable->Values())
                        if (ImGui::Selectable(name.c_str(), name == current)) {
                            value = name;
                            changed = true;
                        }
                    ImGui::EndCombo();
                }
                break;
            }
            [[fallthrough]];
        case K::Record:
            if (desc && kind == K::Record && value.is_object()) {
                for (const auto& [name, member] : desc->members) {
                    if (!value.contains(name)) continue;
                    ImGui::PushID(name.c_str());
                    ImGui::TextUnformatted(name.c_str());
                    ImGui::SameLine();
                    // The recursion edits the member inside `value` itself, so the outermost
                    // caller ends up with the complete record. |= keeps an earlier member's change
                    // when a later one reports none.
                    changed |= DrawValue("##m", member, value[name], writable);
                    ImGui::PopID();
                }
                break;
            }
            [[fallthrough]];
        case K::List:
            if (desc && kind == K::List && value.is_array()) {
                if (ImGui::TreeNode(label, "%zu entries", value.size())) {
                    for (size_t i = 0; i < value.size(); ++i) {
                        // Entries share one label, so the index is what tells their widgets apart.
                        ImGui::PushID(int(i));
                        ImGui::Text("%zu", i);
                        ImGui::SameLine();
                        changed |= DrawValue("##e", desc->element, value[i], writable);
                        ImGui::PopID();
                    }
                    ImGui::TreePop();
                }
                break;
            }
            [[fallthrough]];
        default:
            // Maps and values with their own JSON form are shown as they read.
            ImGui::TextWrapped("%s", value.dump().substr(0, 200).c_str());
            break;
    }
    if (!writable) ImGui::EndDisabled();
    return changed;
}

}  // namespace kx
