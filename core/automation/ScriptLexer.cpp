/*
 * Breaks script text into lines of words with one left-to-right scan per line. LexScript numbers
 * the lines from 1 and hands each to LexLine, then keeps those that have words, so blank and
 * comment lines vanish but still count. The first malformed line stops the run, and lines lexed
 * before it stay in the output.
 */
#include "core/automation/ScriptLexer.h"

#include <sstream>

namespace kx {

bool LexLine(std::string raw, int number, ScriptLine& line, std::string& error) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    line.number = number;
    line.words.clear();
    // From here on the scan must use the line's own copy, since raw has been moved from.
    line.source = std::move(raw);
    const std::string& text = line.source;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        // A comment starts only where a word could: a#b is one bare word.
        if (c == '#') break;
        ScriptWord w;
        if (c == '"') {
            w.quoted = true;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                const char d = text[i];
                if (d == '\\') {
                    if (i + 1 >= text.size() || (text[i + 1] != '"' && text[i + 1] != '\\')) {
                        error = "bad escape in a quoted string (only \\\" and \\\\)";
                        return false;
                    }
                    w.text += text[i + 1];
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
                error = "unterminated quoted string";
                return false;
            }
            // "a"b is refused rather than read as one word or two, though a comment may follow the
            // quote directly.
            if (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '#') {
                error = "text right after a closing quote";
                return false;
            }
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t') w.text += text[i++];
        }
        // An empty pair of quotes still adds a word, with empty text.
        line.words.push_back(std::move(w));
    }
    return true;
}

bool LexScript(const std::string& text, std::vector<ScriptLine>& out, std::string& error) {
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ScriptLine line;
        std::string why;
        if (!LexLine(std::move(raw), ++number, line, why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        if (!line.words.empty()) out.push_back(std::move(line));
    }
    return true;
}

}  // namespace kx
