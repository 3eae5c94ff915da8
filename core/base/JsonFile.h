#pragma once
#include <string>

#include "core/base/Json.h"

namespace kx {

/// Read and parse a JSON file. On failure `error` names the file and, for a syntax error, the
/// line and column.
bool ReadJsonFile(const std::string& path, Json& out, std::string& error);
/// Parse JSON text; `label` names its source in the error.
bool ParseJson(const std::string& text, const std::string& label, Json& out, std::string& error);

}  // namespace kx
