#pragma once
// Field paths as scripts write them: "CLASS.FIELD" (the first CLASS component found),
// "OBJECT#CLASS.FIELD" (OBJECT as every command names one, ObjectPath.h: "view:2001#..." too),
// and "OBJECT#Transform.FIELD" for an object's own transform. Steps after
// the field follow the field's description: a record member by name ("setup.camber", a vector's
// "y"), a list entry by index ("wheels.2") or a map entry by key. A value with its own JSON form
// is stepped into by its JSON alone.
#include <string>
#include <vector>

#include "core/automation/ScriptLexer.h"
#include "core/runtime/FieldCodec.h"

namespace kx {

class Game;
struct TypeInfo;

/// What a path names: one described field of one object and the part of its value the steps
/// reach.
struct FieldRead {
    bool ok = false;
    std::string error;  ///< why the path does not name a value, naming the step

    std::string path;  ///< as the script wrote it
    const FieldInfo* field = nullptr;
    void* self = nullptr;    ///< what the field's accessors take
    std::string fieldLabel;  ///< "CLASS.FIELD" or "OBJECT#CLASS.FIELD", for messages
    Json whole;              ///< the whole field as it read
    Json::json_pointer at;   ///< where in `whole` the steps lead (empty: the whole field)
    Json value;              ///< the part at `at`
    /// The part's shape; null for a value with its own JSON form (an action binding) and below.
    const ValueDesc* desc = nullptr;
};

FieldRead ReadFieldPath(Game& game, const std::string& path);

/// Puts `part` where `target` points and writes the whole field back through its setter, as data
/// is read: named references are checked and object paths found in the game. False with `error`
/// saying why (a read-only property, a value the field refuses).
bool WriteFieldPath(Game& game, const FieldRead& target, const Json& part, std::string& error);

/// The value script words give for a part of shape `desc` (null: unknown): a number, true or
/// false, null, a quoted string or a bare word (an enum or a reference by name); several numbers
/// make a list, which vectors, colours and rotations (as Euler degrees) read as data does, and
/// four numbers for a rotation its quaternion.
bool FieldValueFromWords(const std::vector<ScriptWord>& words, const ValueDesc* desc, Json& out,
                         std::string& error);

/// "a float", "a WheelSetup {radius, width, ...}", "a list of int": the shape in words.
std::string DescribeShape(const ValueDesc& desc);

}  // namespace kx
