// The JavaScript a form carries besides its widget actions: the event
// scripts of a field (keystroke, format, validate and calculate under the
// field's /AA, mouse up as each widget's /A), and the document-level
// scripts of the catalog's JavaScript name tree (/Root /Names /JavaScript).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms {

// The document JavaScript name tree is walked over at most this many nodes.
inline constexpr std::size_t kMaxScriptTreeNodes = 10'000;
// A damaged tree whose /Kids repeat one large array is walked with at most
// this many items put on the walk's stack.
inline constexpr std::size_t kMaxScriptTreeItems = 1'000'000;
// JavaScript streams are decoded within this many bytes per listing.
inline constexpr std::uint64_t kScriptDecodeAllowance = 67'108'864;

// The events a field script is set for, with the names the tools use.
enum class FieldEvent : std::uint8_t { Keystroke, Format, Validate, Calculate, MouseUp };

// "keystroke", "format", "validate", "calculate", "mouse_up", exactly.
std::optional<FieldEvent> field_event_from_name(std::string_view name);

// Sets (a script given) or removes the field's script for the event: the
// keystroke, format, validate and calculate scripts as /AA K, F, V and C of
// the field's own object (a calculated field joins the calculation order,
// and leaves it when the script goes), the mouse-up script as /A of every
// widget. Each script becomes a new JavaScript action object; the text is
// stored as given, also when empty. NoSuchField for an unknown field
// (looked up before the event), then the unknown-event refusal.
std::expected<void, FormError> set_field_script(cos::Document& document, std::string_view field,
                                                std::string_view event,
                                                std::optional<std::string_view> script);

// One script of the document JavaScript name tree.
struct DocumentScript {
  std::string name;
  std::string script;
  friend bool operator==(const DocumentScript&, const DocumentScript&) = default;
};

// The scripts of the JavaScript name tree sorted by name, then by script
// text (as bytes). The walk takes each referenced node once and stops after
// kMaxScriptTreeNodes nodes; whatever cannot be read is skipped. Never
// fails.
std::vector<DocumentScript> document_scripts(const cos::Document& document);

// Adds or replaces (a script given) or deletes every script of this name,
// writing the tree again as one sorted /Names array directly in the
// catalog's /Names. A tree with /Kids is refused and left as it is.
std::expected<void, FormError> set_document_script(cos::Document& document, std::string_view name,
                                                   std::optional<std::string_view> script);

}  // namespace vexa::forms
