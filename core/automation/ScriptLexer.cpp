#include "core/automation/ScriptLexer.h"

#include <sstream>

namespace kx {

bool LexScript(const std::string& text, std::vector<ScriptLine>& out, std::string& error) {
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        ScriptLine line;
        line.number = number;
        line.source = raw;
        size_t i = 0;
        while (i < raw.size()) {
            const char c = raw[i];
            if (c == ' ' || c == '\t') {
                ++i;
                continue;
            }
            if (c == '#') break;
            ScriptWord w;
            if (c == '"') {
                w.quoted = true;
                ++i;
                bool closed = false;
                while (i < raw.size()) {
                    const char d = raw[i];
                    if (d == '\\') {
                        if (i + 1 >= raw.size() || (raw[i + 1] != '"' && raw[i + 1] != '\\')) {
                            error = "line " + std::to_string(number) +
                                    ": bad escape in a quoted string (only \\\" and \\\\)";
                            return false;
                        }
                        w.text += raw[i + 1];
                        i += 2;
                        continue;
                    }
                    if (d == '"') {
                        closed = true;
                        ++i;
                        break;
                    }
                    w.text += d;
                    ++i;
                }
                if (!closed) {
                    error = "line " + std::to_string(number) + ": unterminated quoted string";
                    return false;
                }
                if (i < raw.size() && raw[i] != ' ' && raw[i] != '\t' && raw[i] != '#') {
                    error = "line " + std::to_string(number) + ": text right after a closing quote";
                    return false;
                }
            } else {
                while (i < raw.size() && raw[i] != ' ' && raw[i] != '\t') w.text += raw[i++];
            }
            line.words.push_back(std::move(w));
        }
        if (!line.words.empty()) out.push_back(std::move(line));
    }
    return true;
}

}  // namespace kx
