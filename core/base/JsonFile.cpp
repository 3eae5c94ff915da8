/*
 * Parses JSON from text or from a file and turns the library's exceptions into false plus a
 * message. The file reader loads everything first and passes its path as the label, so both ways
 * report errors alike.
 */
#include "core/base/JsonFile.h"

#include <fstream>
#include <sstream>

namespace kx {

bool ParseJson(const std::string& text, const std::string& label, Json& out, std::string& error) {
    try {
        out = Json::parse(text);
        return true;
    } catch (const Json::parse_error& e) {
        size_t line = 1, col = 1;
        // The library counts bytes from 1, so one less is the number before the error; zero is
        // guarded because it would wrap. An error at byte 4 that follows a brace, a newline and a
        // space gives 2:2.
        const size_t upto = std::min<size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
        for (size_t i = 0; i < upto; ++i) {
            if (text[i] == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        std::string what = e.what();
        // Drops the library's own prefix, whose position the label already gives.
        if (auto p = what.find("syntax error"); p != std::string::npos) what = what.substr(p);
        error = label + ":" + std::to_string(line) + ":" + std::to_string(col) +
                ": not valid JSON: " + what;
        return false;
    } catch (const Json::exception& e) {
        // A number too large for a double ("1e400") is not a syntax error but no value either.
        std::string what = e.what();
        if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
        error = label + ": not valid JSON: " + what.substr(0, 120);
        return false;
    }
}

bool ReadJsonFile(const std::string& path, Json& out, std::string& error) {
    // Binary mode keeps line endings unconverted, so byte positions match the file.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return ParseJson(ss.str(), path, out, error);
}

}  // namespace kx
