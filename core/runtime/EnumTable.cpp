/*
 * Turns an enumerator list, as written in the source, into ordered pairs of name and number, then
 * answers lookups from them. The constructor fills the table once. Lookups scan it from the front,
 * so when two names share a number, the one declared first is given back.
 */
#include "core/runtime/EnumTable.h"

#include <charconv>
#include <stdexcept>

namespace kx {

namespace {
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}
}  // namespace

EnumTable::EnumTable(std::string_view name, std::string_view list) : name_(name) {
    long long next = 0;
    while (!list.empty()) {
        const auto comma = list.find(',');
        std::string_view item = Trim(list.substr(0, comma));
        // No comma means this was the last item; the emptied view ends the loop.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (item.empty()) continue;  // a trailing comma
        std::string_view ident = item;
        if (const auto eq = item.find('='); eq != std::string_view::npos) {
            ident = Trim(item.substr(0, eq));
            std::string_view num = Trim(item.substr(eq + 1));
            long long v = 0;
            // from_chars stops at the first character it cannot use, so "0x10" yields 0 with p
            // left at the x; comparing p with the end turns that into an error.
            auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
            // Only literals can be read back from the macro's text; anything else is a mistake
            // in the declaration, found the first time the enum is described.
            if (ec != std::errc() || p != num.data() + num.size())
                throw std::logic_error("enum " + name_ + ": value of " + std::string(ident) +
                                       " must be an integer literal");
            next = v;
        }
        // Counts on as C++ does: "A, B = 3, C" stores 0, 3 and 4.
        values_.emplace_back(std::string(ident), next++);
    }
}

std::optional<long long> EnumTable::ValueOf(std::string_view n) const {
    for (const auto& [k, v] : values_)
        if (k == n) return v;
    return std::nullopt;
}

std::string_view EnumTable::NameOf(long long value) const {
    for (const auto& [k, v] : values_)
        if (v == value) return k;
    return {};
}

std::string EnumTable::Listing() const {
    std::string s;
    for (const auto& [k, v] : values_) {
        if (!s.empty()) s += ", ";
        s += k + " (" + std::to_string(v) + ")";
    }
    return s;
}

}  // namespace kx
