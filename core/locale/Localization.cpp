/*
 * Loads the language list and every listed phrase table when the service is constructed, then
 * answers phrase lookups from memory in the current language. The two parsers never stop at a bad
 * entry: they collect error lines beside whatever is usable, and the constructor reports them
 * through the game. Its steps depend on each other, from the languages to the default, the tables
 * and finally the stored choice. After that only the current language and the set of missing
 * phrases already logged change.
 */
#include "core/locale/Localization.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base/JsonFile.h"
#include "core/runtime/Game.h"

namespace kx {

namespace {

/// Line (1-based) of the `nth` occurrence (0-based) of `key` written as a JSON object key, or 0.
size_t LineOfKey(const std::string& text, const std::string& key, size_t nth) {
    // The search uses the key as dump() writes it, quotes and escapes included. A key spelled with
    // other escapes in the file is not found, and the 0 returned makes Where leave the line number
    // out.
    const std::string quoted = Json(key).dump();
    size_t pos = 0, seen = 0;
    while ((pos = text.find(quoted, pos)) != std::string::npos) {
        size_t after = pos + quoted.size();
        while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after])))
            ++after;
        // Only a match followed by a colon, with optional white space between, is a key; the same
        // text as a value is passed over.
        if (after < text.size() && text[after] == ':') {
            if (seen == nth) return 1 + size_t(std::count(text.begin(), text.begin() + pos, '\n'));
            ++seen;
        }
        pos += quoted.size();
    }
    return 0;
}

std::string Where(const std::string& label, size_t line) {
    return line ? label + ":" + std::to_string(line) : label;
}

}  // namespace

PhraseTable ParsePhraseTable(const std::string& text, const std::string& label) {
    PhraseTable table;
    Json root;
    std::string error;
    if (!ParseJson(text, label, root, error)) {
        table.errors.push_back(error + "; no phrases loaded from it");
        return table;
    }
    if (!root.is_object()) {
        table.errors.push_back(label + ": expected an object of phrase keys, found " +
                               JsonKind(root) + "; no phrases loaded from it");
        return table;
    }
    // Parse again, keeping the first of repeated keys (plain parsing keeps the last, silently).
    std::map<std::string, size_t, std::less<>> seen;
    // Returning false for a key event drops that key together with its value, so the first value
    // stays. Depth 1 is the keys of the root object; deeper ones pass, since a nested object is
    // refused below as not a string.
    root = Json::parse(text, [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth != 1 || event != Json::parse_event_t::key) return true;
        const std::string key = parsed.get<std::string>();
        // n is the number of earlier appearances, which is also the 0-based index LineOfKey
        // expects: at the second appearance n is 1, and the error names the second one's line.
        const size_t n = seen[key]++;
        if (n == 0) return true;
        table.errors.push_back(Where(label, LineOfKey(text, key, n)) + ": phrase '" + key +
                               "' appears again; the first one is kept");
        return false;
    });
    for (const auto& [key, value] : root.items()) {
        // A repeated key reaches this loop once, with its first value, so occurrence 0 is the
        // right line.
        const std::string where = Where(label, LineOfKey(text, key, 0));
        if (key.empty()) {
            table.errors.push_back(where + ": a phrase with an empty key; skipped");
        } else if (!value.is_string()) {
            table.errors.push_back(where + ": phrase '" + key + "' must be a string, found " +
                                   JsonKind(value) + "; skipped");
        } else {
            table.phrases.emplace(key, value.get<std::string>());
        }
    }
    return table;
}

namespace {

constexpr std::string_view kListFile = "languages.json";

/// A JSON pointer token: "~" and "/" escaped.
std::string PointerToken(const std::string& key) {
    // Escaping one character at a time keeps an inserted "~" from being escaped again: "a/b~c"
    // becomes "a~1b~0c".
    std::string out;
    for (char c : key) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

/// A language names its table file, so it must be a plain file name (and not the list's own).
bool IsLanguageName(const std::string& name) {
    // The length 3 is given because the set of refused characters ends with a NUL, which a plain
    // literal conversion would cut off. The last test refuses "languages", whose table would be
    // the list file itself.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos &&
           name + ".json" != kListFile;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out.empty() ? "none" : out;
}

/// The languages whose tables are in `dir`, sorted: what is left when the list is unusable.
std::vector<std::string> TablesIn(const std::string& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable folder from throwing; the result is
    // then simply what was found so far, possibly nothing.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        if (p.extension() != ".json" || p.filename() == kListFile) continue;
        if (!it->is_regular_file(ec)) continue;
        if (std::string stem = p.stem().string(); IsLanguageName(stem)) found.push_back(stem);
    }
    // Directory order is unspecified, and the constructor may take the first name as the default,
    // so sorting keeps that choice the same on every run.
    std::sort(found.begin(), found.end());
    return found;
}

// False means the file could not be opened. An empty file gives true and an empty text, which
// leaves it to the parser to complain.
bool ReadText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

}  // namespace

// Languages are read before the default because the default is checked against them. Faults do not
// end the reading once the root is known to be an object, so one pass lists them all.
LanguageList ParseLanguageList(const std::string& text, const std::string& label) {
    LanguageList list;
    Json root;
    std::string error;
    const auto fault = [&](const std::string& path, const std::string& what) {
        list.errors.push_back(label + ": " + path + ": " + what);
    };
    if (!ParseJson(text, label, root, error)) {
        list.errors.push_back(error + "; no languages read from it");
        return list;
    }
    if (!root.is_object()) {
        fault("/", "expected an object {\"languages\": [names], \"default\": name}, found " +
                       JsonKind(root));
        return list;
    }
    for (const auto& [key, value] : root.items()) {
        if (key != "languages" && key != "default")
            fault("/" + PointerToken(key),
                  "unexpected key; expected \"languages\" or \"default\"; ignored");
    }
    const auto languages = root.find("languages");
    if (languages == root.end()) {
        fault("/", "missing \"languages\" (a list of language names)");
    } else if (!languages->is_array()) {
        fault("/languages", "expected a list of language names, found " + JsonKind(*languages));
    } else {
        for (size_t i = 0; i < languages->size(); ++i) {
            const Json& entry = (*languages)[i];
            const std::string path = "/languages/" + std::to_string(i);
            if (!entry.is_string() || !IsLanguageName(entry.get<std::string>())) {
                // A refused string is shown as it was written, quoted; for any other value only
                // its kind is named.
                fault(path,
                      "expected a language name (the name of its phrase table, no '/'), found " +
                          (entry.is_string() ? entry.dump() : JsonKind(entry)) + "; skipped");
                continue;
            }
            const std::string name = entry.get<std::string>();
            if (std::find(list.languages.begin(), list.languages.end(), name) !=
                list.languages.end()) {
                fault(path, "\"" + name + "\" is listed again; skipped");
                continue;
            }
            list.languages.push_back(name);
        }
        if (list.languages.empty()) fault("/languages", "no usable language is listed");
    }
    const auto def = root.find("default");
    if (def == root.end()) {
        fault("/", "missing \"default\" (one of the languages)");
    } else if (!def->is_string()) {
        fault("/default", "expected one of the languages, found " + JsonKind(*def));
    } else if (!list.languages.empty() &&
               std::find(list.languages.begin(), list.languages.end(), def->get<std::string>()) ==
                   list.languages.end()) {
        fault("/default", def->dump() + " is not one of the languages");
    } else {
        list.defaultLanguage = def->get<std::string>();
    }
    return list;
}

// Faults are reported but never stop construction; at worst there are no languages, current_ is
// empty and lookups return an empty string.
LocalizationService::LocalizationService(Game& game) : game_(game) {
    const std::string dir = game_.DataDir() + "/locale";
    const std::string listPath = dir + "/" + std::string(kListFile);
    const auto report = [&](const std::string& e) {
        game_.ReportError("LocalizationService: " + e);
    };

    LanguageList list;
    if (std::string text; ReadText(listPath, text))
        list = ParseLanguageList(text, listPath);
    else
        list.errors.push_back(listPath + ": the language list cannot be read");
    for (const std::string& e : list.errors) report(e);
    languages_ = std::move(list.languages);
    // An unreadable list, broken JSON and a list without a usable name all end up here, since each
    // leaves the languages empty.
    if (languages_.empty()) {
        languages_ = TablesIn(dir);
        report(listPath + ": no languages listed; using the phrase tables in " + dir + ": " +
               Joined(languages_));
    }
    defaultLanguage_ = std::move(list.defaultLanguage);
    // Needs languages_ in its final form. An empty default fails too, because neither the list nor
    // the folder scan lets an empty name in.
    if (!IsSupported(defaultLanguage_)) {
        const std::string first = languages_.empty() ? "" : languages_.front();
        // Already reported when the list gave none; a default the fallback lacks is news.
        if (!defaultLanguage_.empty())
            report(listPath + ": /default: \"" + defaultLanguage_ +
                   "\" has no phrase table; using " + (first.empty() ? "none" : first));
        else if (!first.empty())
            report(listPath + ": no default language; using " + first +
                   ", the first of the languages");
        defaultLanguage_ = first;
    }

    // A language whose table cannot be read still gets an entry, an empty one. It stays supported
    // and can be chosen, and its phrases are then logged as missing when asked for.
    for (const std::string& language : languages_) {
        const std::string path = dir + "/" + language + ".json";
        PhraseTable table;
        if (std::string text; ReadText(path, text))
            table = ParsePhraseTable(text, path);
        else
            table.errors.push_back(path + ": the phrase table cannot be read");
        for (const std::string& e : table.errors) report(e);
        tables_.emplace(language, std::move(table));
    }

    // Start from the default so that a missing, empty or unsupported stored choice needs no
    // further handling. Nothing is written to the profile here and no change event is raised.
    current_ = defaultLanguage_;
    if (const std::optional<std::string> stored = game_.Prefs().Find(kLanguagePrefKey);
        stored && !stored->empty()) {
        if (IsSupported(*stored)) {
            current_ = *stored;
        } else {
            // Left in the profile as it is: a newer build may know the language.
            report("the profile's language '" + *stored + "' is not supported; using " + current_);
        }
    }
}

bool LocalizationService::IsSupported(std::string_view language) const {
    return std::find(languages_.begin(), languages_.end(), language) != languages_.end();
}

bool LocalizationService::SetCurrentLanguage(std::string_view language) {
    if (!IsSupported(language)) {
        game_.Log("LocalizationService: language '" + std::string(language) +
                  "' is not supported; staying with " + current_);
        return false;
    }
    // Setting the current language again succeeds without writing the profile or raising the
    // event.
    if (language == current_) return true;
    // The new language is in place and stored before the event goes out, so a listener that calls
    // GetText already gets the new words.
    current_ = std::string(language);
    game_.Prefs().Set(kLanguagePrefKey, current_);
    languageChanged_.Raise(current_);
    return true;
}

// Gives a valid reference for any name: an unknown or empty one yields the empty noTable_, so
// callers need no null check.
const PhraseTable& LocalizationService::Table(std::string_view language) const {
    const auto it = tables_.find(language);
    return it == tables_.end() ? noTable_ : it->second;
}

// Asks without logging, unlike GetText and GetImage, so it suits phrases that may be absent.
bool LocalizationService::HasPhrase(std::string_view key) const {
    return Table(current_).phrases.contains(key);
}

const std::string& LocalizationService::GetText(std::string_view key) {
    return Lookup(key, "text");
}

const std::string& LocalizationService::GetImage(std::string_view key) {
    return Lookup(key, "image");
}

// Text and image phrases share one table; `kind` only words the error. The reference returned
// points into tables_ or at empty_, neither of which changes after construction, so it outlives a
// language switch but keeps the old language's phrase. Look the key up again after a change.
const std::string& LocalizationService::Lookup(std::string_view key, const char* kind) {
    const PhraseTable& table = Table(current_);
    // A phrase whose value is an empty string counts as found and is not logged.
    if (auto it = table.phrases.find(key); it != table.phrases.end()) return it->second;
    // The mark leaves `kind` out, so a key missing both as text and as image in one language is
    // logged once. After a switch the mark differs and the key is logged again.
    std::string mark = current_ + "|" + std::string(key);
    if (!reportedMissing_.contains(mark)) {
        game_.ReportError("LocalizationService: no " + std::string(kind) + " phrase '" +
                          std::string(key) + "' in " +
                          (current_.empty() ? std::string("no language") : current_));
        reportedMissing_.insert(std::move(mark));
    }
    return empty_;
}

}  // namespace kx
