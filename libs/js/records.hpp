// What a document or field JavaScript run receives from the engine and what
// it gives back. These records are the whole contract between the engine's
// form and script sessions and the script host: a script never touches the
// document; every change it wants is a value here that the engine applies
// afterwards. All texts are UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa::js {

// The event a run starts from.
struct ScriptEvent {
  std::string name;                        // event.name
  std::string type;                        // event.type
  std::string value;                       // event.value
  std::string change;                      // event.change and event.changeEx
  std::optional<std::string> target_name;  // the field the event belongs to; none gives event.target null
  bool will_commit = false;                // event.willCommit

  // A field event: type "Field", empty change, the field as target and
  // willCommit true.
  static ScriptEvent make(std::string name, std::string target_name, std::string value);

  friend bool operator==(const ScriptEvent&, const ScriptEvent&) = default;
};

// Field kinds, as FieldSnapshot::kind holds them.
enum class FieldKind : std::uint8_t {
  Text = 0,
  CheckBox = 1,
  RadioButton = 2,
  ComboBox = 3,
  ListBox = 4,
  Button = 5,
  Signature = 6,
};

// Display states, as FieldSnapshot::display holds them.
enum class FieldDisplay : std::uint32_t { Visible = 0, Hidden = 1, NoPrint = 2, NoView = 3 };

// One form field as a run sees it.
struct FieldSnapshot {
  std::optional<std::uint64_t> char_limit;
  std::string name;                // full field name, the key of every field lookup
  std::vector<std::string> value;  // empty = no value; list boxes may hold several
  std::vector<std::string> default_value;
  // Check boxes and radio buttons: one (state, state) pair per widget with an
  // on state; choice fields: (export value, label) per option.
  std::vector<std::pair<std::string, std::string>> items;
  // Colour space name followed by its components written as numbers
  // ("RGB", "1", "0", "0"); none = unset.
  std::optional<std::vector<std::string>> text_color;
  std::optional<std::vector<std::string>> fill_color;
  std::uint32_t display = 0;  // FieldDisplay
  bool read_only = false;
  bool required = false;
  std::uint8_t kind = 0;  // FieldKind

  friend bool operator==(const FieldSnapshot&, const FieldSnapshot&) = default;
};

// The field list of a run, shared read-only with the caller; a run copies it
// before its first write.
using SharedFields = std::shared_ptr<const std::vector<FieldSnapshot>>;

// The document as a run sees it.
struct DocumentInfo {
  std::string file_name;                                  // documentFileName
  std::vector<std::pair<std::string, std::string>> info;  // the info object's properties, in order
  std::uint64_t page_count = 0;                           // numPages
  std::uint64_t current_page = 0;                         // pageNum, 0-based
  bool has_xfa = false;                                   // only then is xfa_installed defined

  friend bool operator==(const DocumentInfo&, const DocumentInfo&) = default;
};

// One message a script showed.
struct Message {
  std::string text;
  std::optional<std::string> title;  // none when the script gave none or an empty one
  std::uint8_t icon = 0;             // 0 to 3
  std::uint8_t buttons = 0;          // 0 to 3, the requested button set

  friend bool operator==(const Message&, const Message&) = default;
};

enum class HostRequestKind : std::uint8_t {
  ResetForm = 0,
  Print = 1,
  GoToPage = 2,
  LaunchUrl = 3,
  SubmitForm = 4,
  SetFocus = 5,
  Beep = 6,
  SaveAs = 7,
  ShowPanel = 8,
  MailDoc = 9,
  MenuItem = 10,
};

// The side panels of ShowPanel requests.
enum class Panel : std::uint8_t {
  Bookmarks = 0,
  Thumbnails = 1,
  Attachments = 2,
  Signatures = 3,
  Layers = 4
};

// The name a panel is shown and reported by ("bookmarks", "pages",
// "attachments", "signatures", "layers").
std::string_view panel_name(Panel panel);

// One request a script leaves for the engine. Only the payload of its kind
// is meaningful: `names` for ResetForm (empty = every field), `text` for
// LaunchUrl and SubmitForm (the URL) and SetFocus (the full field name),
// `page` for GoToPage (0-based, already within the document's pages),
// `panel` for ShowPanel, `text` for MailDoc (the recipients the script
// named, maybe none) and MenuItem (a menu item with no request of its own,
// "Quit" or "Close" say).
struct HostRequest {
  HostRequestKind kind = HostRequestKind::Print;
  std::vector<std::string> names;
  std::string text;
  std::uint64_t page = 0;
  Panel panel = Panel::Bookmarks;

  static HostRequest reset_form(std::vector<std::string> names);
  static HostRequest print();
  static HostRequest go_to_page(std::uint64_t page);
  static HostRequest launch_url(std::string url);
  static HostRequest submit_form(std::string url);
  static HostRequest set_focus(std::string field);
  static HostRequest beep();
  static HostRequest save_as();
  static HostRequest show_panel(Panel panel);
  static HostRequest mail_doc(std::string to);
  static HostRequest menu_item(std::string name);

  friend bool operator==(const HostRequest&, const HostRequest&) = default;
};

// The result of one run.
struct ScriptOutcome {
  std::string value;   // event.value read back; the event's value when the run failed before
  std::string change;  // event.change likewise
  // The final record of every field the run changed, ascending by position
  // in the field list; empty when the run failed or was stopped.
  std::vector<FieldSnapshot> changed_fields;
  std::vector<Message> messages;      // at most 100
  std::vector<std::string> console;   // at most 1,000 lines, then possibly one limit notice
  std::vector<HostRequest> requests;  // at most 10,000, in the order made
  // What the recording limits left out of each list (the console's limit
  // notice gives their sum).
  struct LeftOut {
    std::uint64_t messages = 0;
    std::uint64_t console = 0;
    std::uint64_t requests = 0;
    friend bool operator==(const LeftOut&, const LeftOut&) = default;
  } left_out;
  // "document script {n}: {error}" per document script that was refused or
  // failed, in document-script order.
  std::vector<std::string> script_errors;
  std::optional<std::string> error;   // why the run or the script failed; none when it completed
  std::optional<std::string> result;  // the completion value as text; none when undefined or failed
  bool rc = true;                     // event.rc read back; true when the run failed before
  // One of the run's guards stopped it (its deadline, processor-time
  // budget or memory cap, or the caller gave up on it); `error` says which.
  bool stopped = false;

  // The outcome of a run that never reached the script: the event's value
  // and change, empty lists, rc true and `error`.
  static ScriptOutcome failed(const ScriptEvent& event, std::string error);
};

}  // namespace vexa::js
