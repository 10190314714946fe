// The state of one JavaScript run that every native function reaches, and
// the rules by which natives record what scripts ask for. Plain C++; the
// helpers that take engine values are in engine_api.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "js/records.hpp"

namespace vexa::js::host {

// What one run may record.
inline constexpr std::size_t kMaxMessages = 100;
inline constexpr std::size_t kMaxConsoleLines = 1'000;
inline constexpr std::size_t kMaxRequests = 10'000;
// UTF-8 bytes of all texts recorded in messages, console lines and requests.
inline constexpr std::uint64_t kMaxRecordedTextBytes = 33'554'432;
// Texts shown or requested are cut to this many characters and an ellipsis.
inline constexpr std::size_t kMaxShownChars = 4'096;
// A reset request counts this many bytes per name beside the name's own.
inline constexpr std::uint64_t kResetNameOverhead = 24;

// One per run; owned by the engine context for the length of the run.
struct HostState {
  std::vector<Message> messages;
  std::vector<std::string> console;
  std::vector<HostRequest> requests;
  std::string file_name;
  std::vector<std::pair<std::string, std::string>> info;
  std::uint64_t page_count = 0;
  std::uint64_t current_page = 0;  // changed only by the pageNum setter
  bool has_xfa = false;
  SharedFields fields;            // shared with the caller until the first write
  std::set<std::size_t> changed;  // positions in `fields` that a script changed
  std::uint64_t text_bytes = 0;
  std::uint64_t dropped = 0;  // saturating
  // The dropped entries by list, saturating likewise.
  std::uint64_t dropped_messages = 0;
  std::uint64_t dropped_console = 0;
  std::uint64_t dropped_requests = 0;

  HostState(const DocumentInfo& info, SharedFields fields);

  // The field at `index` for writing: the first write copies the shared list,
  // so the caller's snapshots never change, and every write marks the field
  // as changed. `index` must be a position in `fields`.
  FieldSnapshot& field_for_write(std::size_t index);

  // The recording rule: an entry of `bytes` text bytes for a list that holds
  // `count` of at most `limit` entries. When the list is full or the text
  // budget would be passed, counts the entry as dropped (in all and in
  // `list_dropped`, the list's own count) and answers false; otherwise adds
  // its bytes and answers true (the caller appends it).
  bool admit(std::size_t count, std::size_t limit, std::uint64_t bytes, std::uint64_t& list_dropped);

 private:
  bool owns_fields_ = false;
};

// Records a message (app.alert) under the recording rule.
void push_message(HostState& state, Message message);
// Records a console line under the recording rule.
void push_console_line(HostState& state, std::string line);
// Cuts every text of the request to kMaxShownChars characters and "…", then
// records it under the recording rule.
void push_request(HostState& state, HostRequest request);

// The text itself when it has at most kMaxShownChars characters, else its
// first kMaxShownChars characters followed by "…".
std::string clip_shown(std::string text);

// The process-wide table of English month and weekday names.
struct DateNames {
  std::array<std::string, 12> months;         // "January" .. "December"
  std::array<std::string, 12> short_months;   // "Jan" .. "Dec"
  std::array<std::string, 7> weekdays;        // "Sunday" .. "Saturday"
  std::array<std::string, 7> short_weekdays;  // "Sun" .. "Sat"
};
// A copy of the table, read under its shared lock.
DateNames date_names();

}  // namespace vexa::js::host
