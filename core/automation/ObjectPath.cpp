/*
 * Turns the name a script gives for an object into a live object, by one of two routes. Text
 * starting with "view:" is cut at its first slash: the part before it holds a view id for the
 * network service, and the part after it is a child path searched under the view's owner. Other
 * text goes unchanged to the game's own lookup. Both routes write the error only when they return
 * null.
 */
#include "core/automation/ObjectPath.h"

#include <charconv>
#include <cstdint>

#include "core/automation/AutomationDriver.h"
#include "core/network/NetworkService.h"
#include "core/network/NetworkView.h"
#include "core/runtime/Game.h"

namespace kx {

namespace {
constexpr std::string_view kViewPrefix = "view:";
// Names in messages: whole unless absurdly long.
constexpr size_t kShownName = 60;
}  // namespace

GameObject* FindScriptObject(Game& game, const std::string& path, std::string& error) {
    if (path.compare(0, kViewPrefix.size(), kViewPrefix) != 0) {
        GameObject* o = game.FindObject(path, true);
        if (!o) error = "object not found: " + ShortText(path, kShownName);
        return o;
    }
    // "view:12/B/C" gives the head "view:12", the digits "12" and the child path "B/C". With no
    // slash the head is the whole path.
    const size_t slash = path.find('/');
    const std::string head = path.substr(0, slash);
    const std::string digits = head.substr(kViewPrefix.size());
    // Digits only: from_chars alone would take a sign, and "7x" as 7.
    int32_t id = 0;
    const char* end = digits.data() + digits.size();
    const bool whole =
        !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
    // "view:0" fails on the id test and "view:2147483648" on the range error in ec.
    if (const auto [p, ec] = std::from_chars(digits.data(), end, id);
        !whole || ec != std::errc() || p != end || id <= 0) {
        error = "'" + ShortText(head, kShownName) + "': a view id is a whole number 1.." +
                std::to_string(INT32_MAX);
        return nullptr;
    }
    NetworkView* view = game.Get<NetworkService>().FindView(id);
    // A view or owner already being destroyed counts as absent, so a script never acts on it.
    if (!view || view->IsDestroying() || view->Owner().IsDestroying()) {
        error = "no network view " + std::to_string(id) + " in this instance";
        return nullptr;
    }
    if (slash == std::string::npos) return &view->Owner();
    GameObject* below = view->Owner().Find(std::string_view(path).substr(slash + 1));
    if (!below)
        error = head + " (" + ShortText(view->Owner().Name(), kShownName) + ") has no child " +
                ShortText(path.substr(slash + 1), kShownName);
    return below;
}

}  // namespace kx
