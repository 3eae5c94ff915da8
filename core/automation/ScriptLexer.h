#pragma once
// Splits a .kxs script into lines of words. `#` starts a comment; a word in double quotes may hold
// spaces, with \" and \\ as its only escapes.
#include <string>
#include <vector>

namespace kx {

struct ScriptWord {
    std::string text;
    bool quoted = false;
};

struct ScriptLine {
    int number = 0;      ///< 1-based line in the file
    std::string source;  ///< the line as written, for messages
    std::vector<ScriptWord> words;
};

/// Lex one line as read (without its newline; a trailing '\r' is dropped). The line keeps `raw`
/// as its source. On a malformed line (an unterminated quote, an unknown escape) returns false
/// with `error` saying what is wrong; the line still holds its number and source.
bool LexLine(std::string raw, int number, ScriptLine& line, std::string& error);

/// Lex the whole script. On a malformed line returns false with `error` naming the line.
bool LexScript(const std::string& text, std::vector<ScriptLine>& out, std::string& error);

}  // namespace kx
