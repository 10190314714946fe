// The password text fields of a document's AcroForm, so that the writers of
// the XFA data can keep typed passwords out of the datasets packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cos/document.hpp"

namespace vexa::xfa {

// The deepest level of the field tree that is looked at.
inline constexpr std::size_t kMaxPasswordFieldDepth = 32;
// The password flag of a text field's /Ff (bit 14).
inline constexpr std::int64_t kPasswordFlag = 0x2000;
// The flag of a field whose value stays out of exported data (bit 3).
inline constexpr std::int64_t kNoExportFlag = 0x4;

struct PasswordField {
  // The field's SVSom path, else its fully qualified name; never empty.
  std::string som_path;
  // The field's /DV text, empty when it has none.
  std::string default_value;
  friend bool operator==(const PasswordField&, const PasswordField&) = default;
};

// The state of one walk: the entries found, the document, and the fields
// already visited (a field reached twice is handled once). The walk lists
// the text fields with the password flag, or, with another `flag` and
// `text_only` clear, the fields of any type that carry that flag.
struct PasswordWalk {
  const cos::Document& document;
  std::vector<PasswordField> entries;
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> visited;
  std::int64_t flag = kPasswordFlag;
  bool text_only = true;
};

// Appends to the walk the terminal text fields with the password flag among
// `fields` (the AcroForm's /Fields at depth 0, a /Kids array below), with
// /FT, /Ff and /DV inherited from the parents. Never fails.
void password_fields(PasswordWalk& walk, std::span<const cos::Object> fields, std::string_view parent_name,
                     std::optional<std::string> type, std::int64_t flags,
                     std::optional<std::string> default_value, std::size_t depth);

}  // namespace vexa::xfa
