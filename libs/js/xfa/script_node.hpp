// One node of an XFA form's script model tree as the script session reads
// it: what the engine hands over with every request, copied into a node
// store at the start of the request. The engine fills it from the form's
// own model; this module only reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexa::js::xfa {

// The class byte of a node.
enum class NodeClass : std::uint8_t {
  Form = 0,
  Subform = 1,
  Field = 2,
  ExclGroup = 3,
  Draw = 4,
  Area = 5,
  None = 255,  // read as a subform when the store is built
};

// A named script of a subform (a script object): its top-level functions and
// variables become the members of an object of that name in the subform's
// scope.
struct ScriptObjectSource {
  std::string name;
  std::string source;
  std::uint8_t language = 0;  // 0 JavaScript; anything else FormCalc
  // A plain value of the subform's variables (its text in `source`), which
  // scripts of both languages read and write as `name.value`.
  bool plain_value = false;
  friend bool operator==(const ScriptObjectSource&, const ScriptObjectSource&) = default;
};

struct ScriptNode {
  std::optional<std::uint64_t> max_occur;  // most instances allowed; none = no limit
  std::string name;                        // empty, or beginning with "#", for an unnamed node
  std::string som;                         // such as form1[0].page1[0].total[0]
  std::string value;                       // the raw value; empty = null
  std::string presence;                    // "visible", "hidden", "invisible", "inactive" or empty
  std::string access;                      // "open", "protected", "readOnly", "nonInteractive" or empty
  std::vector<ScriptNode> children;        // in document order
  std::optional<std::string> formatted;    // the formatted value
  std::uint64_t min_occur = 1;
  std::uint64_t instance_index = 0;  // among the siblings that share its name
  std::string ui_element;            // fields: the element of the template's ui ("textEdit", ...), or empty
  bool numeric = false;              // the value is typed as a number
  bool repeatable = false;           // instances may be added and removed
  NodeClass node_class = NodeClass::None;
  std::vector<ScriptObjectSource> script_objects;  // subforms only
  friend bool operator==(const ScriptNode&, const ScriptNode&) = default;
};

}  // namespace vexa::js::xfa
