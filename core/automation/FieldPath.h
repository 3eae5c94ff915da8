#pragma once
// Reading a component's field by a path: "CLASS.FIELD", "OBJECT#CLASS.FIELD", and
// ".NAME" steps into a record field (a colour's r, a vector's x) or a list index.
#include <string>

#include "core/runtime/FieldCodec.h"

namespace kx {

class Game;

struct FieldRead {
    bool ok = false;
    Json value;
    std::string error;  ///< why the path does not name a field
};

FieldRead ReadFieldPath(Game& game, const std::string& path);

}  // namespace kx
