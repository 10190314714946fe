// The run's host state, the recording rule, and the conversions of script
// values that every native function uses.
#include "js/host.hpp"

#include <js/Array.h>
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>
#include <js/String.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <shared_mutex>

#include "js/engine_api.hpp"
#include "js/messages.hpp"

namespace vexa::js::host {

namespace {

// In UTF-8 this is one character of three bytes, so a clipped text is three bytes longer than what
// was kept of it.
constexpr std::string_view kEllipsis = "\u2026";

// Stops at UINT64_MAX instead of wrapping. The test subtracts rather than adds, so it can't
// overflow itself: with b = 2 and a = UINT64_MAX - 1, a is greater than UINT64_MAX - 2 and the
// maximum is returned.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// A continuation byte has the top bits 10, so counting the other bytes counts characters. The
// ellipsis, E2 80 A6, has one counted byte and two skipped ones.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// A null `shared` becomes an empty list, so the functions here can dereference `fields` without a
// null check.
HostState::HostState(const DocumentInfo& document, SharedFields shared)
    : file_name(document.file_name),
      info(document.info),
      page_count(document.page_count),
      current_page(document.current_page),
      has_xfa(document.has_xfa),
      fields(shared ? std::move(shared) : std::make_shared<const std::vector<FieldSnapshot>>()) {}

// References and iterators taken from `fields` before the first write still point into the
// caller's list and don't see the change, so take them again afterwards.
FieldSnapshot& HostState::field_for_write(std::size_t index) {
  if (!owns_fields_) {
    fields = std::make_shared<const std::vector<FieldSnapshot>>(*fields);
    owns_fields_ = true;
  }
  // The set keeps one entry per position, however often a script writes the same field.
  changed.insert(index);
  // The list is this run's own copy now; only its constness is shared.
  return const_cast<FieldSnapshot&>((*fields)[index]);
}

bool HostState::admit(std::size_t count, std::size_t limit, std::uint64_t bytes, std::uint64_t& list_dropped) {
  // The budget left is found by subtraction, so a huge `bytes` can't wrap a sum, and std::min
  // keeps the difference from going below zero. With 432 bytes left, an entry of 432 is admitted
  // and one of 433 is dropped. A drop leaves `text_bytes` as it was, so a shorter entry can still
  // fit later.
  if (count >= limit || bytes > kMaxRecordedTextBytes - std::min(text_bytes, kMaxRecordedTextBytes)) {
    dropped = saturating_add(dropped, 1);
    list_dropped = saturating_add(list_dropped, 1);
    return false;
  }
  text_bytes += bytes;
  return true;
}

void push_message(HostState& state, Message message) {
  // The sizes are read before the message is moved into the list. An absent title counts nothing,
  // and the text is recorded at its full length, with no clipping here.
  const std::uint64_t bytes = message.text.size() + (message.title ? message.title->size() : 0);
  if (state.admit(state.messages.size(), kMaxMessages, bytes, state.dropped_messages))
    state.messages.push_back(std::move(message));
}

void push_console_line(HostState& state, std::string line) {
  if (state.admit(state.console.size(), kMaxConsoleLines, line.size(), state.dropped_console))
    state.console.push_back(std::move(line));
}

void push_request(HostState& state, HostRequest request) {
  // Clipping comes before counting, so the budget is charged for what is stored rather than for
  // what the script passed.
  request.text = clip_shown(std::move(request.text));
  std::uint64_t bytes = request.text.size();
  for (std::string& name : request.names) {
    name = clip_shown(std::move(name));
    // The overhead makes even empty names use up the budget. An empty text with the names "a" and
    // "bcd" counts (1 + 24) + (3 + 24) = 52 bytes. The request is then admitted or dropped as a
    // whole, with all its names.
    bytes = saturating_add(bytes, name.size() + kResetNameOverhead);
  }
  if (state.admit(state.requests.size(), kMaxRequests, bytes, state.dropped_requests))
    state.requests.push_back(std::move(request));
}

std::string clip_shown(std::string text) {
  if (text.size() <= kMaxShownChars) return text;  // fewer bytes than the limit, so fewer characters
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    // Reached only at the first byte of a character, when 4,096 characters already lie before it.
    // Cutting at `i` therefore never splits a UTF-8 sequence, and a text of exactly 4,096
    // characters comes back unchanged however many bytes it has.
    if (chars == kMaxShownChars) {
      text.resize(i);
      text += kEllipsis;
      return text;
    }
    ++chars;
  }
  return text;
}

DateNames date_names() {
  static std::shared_mutex mutex;
  static const DateNames table{
      {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
       "November", "December"},
      {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
      {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
      {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
  };
  // The returned copy is built before `lock` is released, so the table is read entirely under the
  // lock.
  std::shared_lock lock(mutex);
  return table;
}

// ---- Helpers on script values --------------------------------------------

engine::Result<StateBorrow> state(JSContext* cx) {
  StateCell* cell = engine::data<StateCell>(cx);
  if (cell == nullptr) {
    engine::throw_type_error(cx, msg::kHostNotSetUp);
    return std::unexpected(engine::Pending{});
  }
  // Only one borrow may be live at a time. A native that calls a helper which borrows again, or
  // runs script code that does, while holding its own borrow ends here with an internal error.
  if (cell->borrowed) {
    engine::fail_internal(cx);
    return std::unexpected(engine::Pending{});
  }
  return StateBorrow(*cell);
}

// Null and undefined give an empty text instead of the words "null" and "undefined". For an
// object, ToString can run the script's own toString, which may call natives that need the state,
// so don't hold a borrow across this call.
engine::Result<std::string> value_text(JSContext* cx, JS::HandleValue value) {
  if (value.isNullOrUndefined()) return std::string();
  JS::RootedString str(cx, JS::ToString(cx, value));
  if (!str) return std::unexpected(engine::Pending{});
  return engine::string_utf8(cx, str);
}

engine::Result<std::string> display_text(JSContext* cx, JS::HandleValue value) {
  if (value.isNullOrUndefined()) return std::string();
  JS::RootedString str(cx, JS::ToString(cx, value));
  if (!str) return std::unexpected(engine::Pending{});
  // Even if every character is a surrogate pair, 8,194 units hold 4,097 characters. clip_shown
  // thus finds one past its limit and adds the ellipsis, as it would for the whole string.
  if (JS_GetStringLength(str) > kMaxDisplayUnits) {
    // More units than the text can show: its first 4,096 characters come
    // from the first 8,194 units, whose UTF-8 fits in three bytes a unit.
    // They are encoded from the string as it is, so a rope is not
    // flattened (copied whole) for them.
    std::string head(3 * kMaxDisplayUnits, '\0');
    const auto encoded = JS_EncodeStringToUTF8BufferPartial(cx, str, mozilla::Span(head.data(), head.size()));
    if (!encoded) {
      JS_ReportOutOfMemory(cx);
      return std::unexpected(engine::Pending{});
    }
    // The second number of the result is the count of bytes written; the rest of the buffer is
    // still zero bytes and must go.
    head.resize(mozilla::Get<1>(*encoded));
    return clip_shown(std::move(head));
  }
  auto text = engine::string_utf8(cx, str);
  if (!text) return text;
  return clip_shown(std::move(*text));
}

engine::Result<std::vector<std::string>> text_list(JSContext* cx, JS::HandleValue value) {
  std::vector<std::string> texts;
  if (value.isNullOrUndefined()) return texts;
  // An array as Array.isArray sees it: proxies of arrays count.
  bool is_array = false;
  if (value.isObject()) {
    JS::RootedObject object(cx, &value.toObject());
    if (!JS::IsArray(cx, object, &is_array)) return std::unexpected(engine::Pending{});
  }
  // A single value becomes a list of one text, so callers handle "a" and ["a"] alike.
  if (!is_array) {
    auto text = value_text(cx, value);
    if (!text) return std::unexpected(engine::Pending{});
    texts.push_back(std::move(*text));
    return texts;
  }
  JS::RootedObject array(cx, &value.toObject());
  std::uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) return std::unexpected(engine::Pending{});
  // Checked before the reserve, because a script can set a huge length on an array that holds
  // nothing.
  if (length > kMaxListLength) {
    engine::throw_type_error(cx, msg::array_length_exceeds(kMaxListLength));
    return std::unexpected(engine::Pending{});
  }
  texts.reserve(length);
  JS::RootedValue element(cx);
  for (std::uint32_t i = 0; i < length; ++i) {
    // Reading or converting an element can run script code that changes the array. The length read
    // at the start still decides the count, and an element that is gone by then reads as undefined
    // and gives an empty text.
    if (!JS_GetElement(cx, array, i, &element)) return std::unexpected(engine::Pending{});
    auto text = value_text(cx, element);
    if (!text) return std::unexpected(engine::Pending{});
    texts.push_back(std::move(*text));
  }
  return texts;
}

engine::Result<std::size_t> find_field(JSContext* cx, std::string_view name) {
  std::optional<std::size_t> found;
  {
    // The borrow is confined to this block, so it has ended before the error is thrown and before
    // field_snapshot takes its own. With duplicate names the first match wins.
    auto borrowed = state(cx);
    if (!borrowed) return std::unexpected(engine::Pending{});
    const auto& fields = *(*borrowed)->fields;
    const auto it =
        std::find_if(fields.begin(), fields.end(), [name](const FieldSnapshot& f) { return f.name == name; });
    if (it != fields.end()) found = std::size_t(it - fields.begin());
  }
  if (!found) {
    engine::throw_type_error(cx, msg::no_field_named(name));
    return std::unexpected(engine::Pending{});
  }
  return *found;
}

engine::Result<FieldSnapshot> field_snapshot(JSContext* cx, std::string_view name) {
  auto index = find_field(cx, name);
  if (!index) return std::unexpected(engine::Pending{});
  // No script code runs between the lookup and this second borrow, so the index still fits the
  // list. The result is a copy, which the caller can use without holding a borrow.
  auto borrowed = state(cx);
  if (!borrowed) return std::unexpected(engine::Pending{});
  return (*(*borrowed)->fields)[*index];
}

// Reads the whole text as a number and gives 0 for anything else, spaces included. "-1.5e2" loses
// its sign, passes the scan as "1.5e2", reads as 150 and returns -150; "1e", "." and "1.5x" each
// give 0.
double color_component(std::string_view text) {
  bool negative = false;
  std::string_view rest = text;
  // The sign is taken off by hand because std::from_chars doesn't accept a leading plus.
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  std::string lower(rest);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  double value = 0;
  if (lower == "inf" || lower == "infinity") {
    value = std::numeric_limits<double>::infinity();
  } else if (lower == "nan") {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    // Digits with an optional decimal point (at least one digit), then an
    // optional exponent with at least one digit.
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i, ++digits;
    if (i < rest.size() && rest[i] == '.') {
      ++i;
      while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
      ++i;
      if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
      const std::size_t start = i;
      while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i;
      if (i == start) return 0;
    }
    if (i != rest.size()) return 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (end != rest.data() + rest.size()) return 0;
    // from_chars leaves `value` at 0 in this case, so without the second reading "1e999" would
    // give 0 instead of infinity. The fixed "C" locale keeps the point as decimal separator
    // whatever the process locale is, and the std::string supplies the terminator that a view
    // lacks.
    if (ec == std::errc::result_out_of_range) {
      // Past the range of doubles: the C library's reading rounds to an
      // infinity or to zero (or a subnormal).
      static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
      value = strtod_l(std::string(rest).c_str(), nullptr, c_locale);
    }
  }
  return negative ? -value : value;
}

// No colour gives ["T"]. Otherwise the first entry stays a string and the others become numbers:
// {"RGB", "1", "0.5", "0"} gives ["RGB", 1, 0.5, 0]. An empty list gives an empty array.
JSObject* color_array(JSContext* cx, const std::optional<std::vector<std::string>>& color) {
  JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
  if (!array) return nullptr;
  JS::RootedValue element(cx);
  if (!color) {
    if (!engine::set_string(cx, &element, "T") || !JS_DefineElement(cx, array, 0, element, JSPROP_ENUMERATE))
      return nullptr;
    return array;
  }
  for (std::size_t i = 0; i < color->size(); ++i) {
    if (i == 0) {
      if (!engine::set_string(cx, &element, (*color)[0])) return nullptr;
    } else {
      element.setNumber(color_component((*color)[i]));
    }
    if (!JS_DefineElement(cx, array, std::uint32_t(i), element, JSPROP_ENUMERATE)) return nullptr;
  }
  return array;
}

}  // namespace vexa::js::host
