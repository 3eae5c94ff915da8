// The script lexer takes any bytes: it lexes them or says which line is wrong, never crashes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/automation/ScriptLexer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<kx::ScriptLine> lines;
    std::string error;
    if (!kx::LexScript(text, lines, error) && error.empty()) __builtin_trap();
    return 0;
}
