// The desktop command catalogue: every command of the editor's command set
// with its label, menu, keyboard shortcut and enablement kind, in the fixed
// order in which the command list answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/vocabulary.hpp"

namespace vexa::engine {

// The enablement kinds a command carries. Kinds 5 to 7 and 4, 8, 9 and 17
// decide alike; they are kept apart as the catalogue groups its commands.
namespace command_kind {
inline constexpr std::uint8_t kHeaderFooterPresent = 0;
inline constexpr std::uint8_t kWatermarkPresent = 1;
inline constexpr std::uint8_t kBackgroundPresent = 2;
inline constexpr std::uint8_t kAlways = 3;
inline constexpr std::uint8_t kDocument = 4;
inline constexpr std::uint8_t kPageEditing = 5;
inline constexpr std::uint8_t kEditing = 6;
inline constexpr std::uint8_t kMarking = 7;
inline constexpr std::uint8_t kReading = 8;
inline constexpr std::uint8_t kPrinting = 9;
inline constexpr std::uint8_t kFormFields = 10;
inline constexpr std::uint8_t kComments = 11;
inline constexpr std::uint8_t kFormData = 12;
inline constexpr std::uint8_t kRedactionMarks = 13;
inline constexpr std::uint8_t kUndo = 15;
inline constexpr std::uint8_t kRedo = 16;
inline constexpr std::uint8_t kPageLayout = 17;
}  // namespace command_kind

// What a command's applying depends on.
enum class EnablementRule : std::uint8_t {
  Always,               // with or without a document
  Document,             // the document is open
  ObjectModel,          // the open document has an object model
  FormFields,           // ... and at least one form field
  Comments,             // ... and at least one comment
  RedactionMarks,       // ... and at least one comment of subtype Redact
  HeaderFooterPresent,  // ... and a header and footer mark on its pages
  WatermarkPresent,     // ... and a watermark mark
  BackgroundPresent,    // ... and a background mark
  Undo,                 // ... and a non-empty undo stack
  Redo,                 // ... and a non-empty redo stack
};

// The rule of an enablement kind; kind 14 and kinds above 17 count as
// kind 4 (the document is open).
EnablementRule enablement_rule(std::uint8_t kind);

// One command of the catalogue.
struct CommandInfo {
  std::string_view id;                   // dotted lower-case name, such as "file.save"
  std::string_view label;                // the text shown for the command
  std::optional<std::string_view> menu;  // File, Edit, View, Pages or Help
  std::uint8_t kind = command_kind::kDocument;
  std::optional<Shortcut> shortcut;

  EnablementRule rule() const { return enablement_rule(kind); }
};

// The catalogue, in its fixed order.
const std::vector<CommandInfo>& command_catalogue();

// The command with the id, or null.
const CommandInfo* find_command(std::string_view id);

}  // namespace vexa::engine
