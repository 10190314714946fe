// Page transitions: checks the options, builds one /Trans dictionary and
// writes it (and /Dur) into every listed page.
#include "organize/transitions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "organize/catalog.hpp"
#include "organize/page_list.hpp"
#include "organize/page_ops.hpp"

namespace vexa::organize {

namespace {

constexpr std::string_view kUnknownStyle = "unknown transition style {}; one of {}";
constexpr std::string_view kBadDuration = "the transition duration must be zero or more seconds";
constexpr std::string_view kBadDirection = "the direction must be one of {} degrees";
constexpr std::string_view kBadScale = "the Fly scale must be more than zero";
constexpr std::string_view kBadDisplay = "the display time must be zero or more seconds";

// The text quoted as a string literal: quotes, backslashes and control
// characters escaped, so that an odd style shows plainly in the message.
std::string quoted(std::string_view text) {
  // The result carries its own surrounding quotes, so an empty style still shows up in the message
  // as a pair of quotes.
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed. Without this cast a byte such as 0xC2 would compare as a negative
    // number and pass the test for less than 0x20.
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", byte);
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // The C1 control characters U+0080..U+009F.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += '"';
  return out;
}

bool is_one_of(std::string_view style, std::initializer_list<std::string_view> styles) {
  return std::find(styles.begin(), styles.end(), style) != styles.end();
}

// The first failing check decides the message. Without a style the duration, direction and scale
// are not looked at, since no dictionary is built from them; the display time is checked either
// way.
std::expected<void, Error> check_options(const TransitionOptions& options) {
  if (options.style) {
    const std::string& style = *options.style;
    if (std::find(kTransitionStyles.begin(), kTransitionStyles.end(), style) == kTransitionStyles.end())
      return std::unexpected(
          Error::other(fmt::format(kUnknownStyle, quoted(style), fmt::join(kTransitionStyles, ", "))));
    // The isfinite test is needed beside the comparison, because infinity would pass >= 0.
    if (!(std::isfinite(options.duration) && options.duration >= 0))
      return std::unexpected(Error::other(std::string(kBadDuration)));
    // The direction is checked whatever the style: 45 is refused even for Fade, which writes no
    // /Di.
    if (options.direction && std::find(kTransitionDirections.begin(), kTransitionDirections.end(),
                                       *options.direction) == kTransitionDirections.end())
      return std::unexpected(Error::other(
          fmt::format(kBadDirection, fmt::format("[{}]", fmt::join(kTransitionDirections, ", ")))));
    if (!(std::isfinite(options.scale) && options.scale > 0))
      return std::unexpected(Error::other(std::string(kBadScale)));
  }
  if (options.display && !(std::isfinite(*options.display) && *options.display >= 0))
    return std::unexpected(Error::other(std::string(kBadDisplay)));
  return {};
}

// The style must be set, as it is dereferenced unchecked. Options the style has no use for are
// dropped silently: Dissolve with direction 90 gets no /Di.
cos::Dictionary transition_dictionary(const TransitionOptions& options) {
  const std::string& style = *options.style;
  cos::Dictionary trans;
  trans.set("Type", cos::Object::name("Trans"));
  trans.set("S", cos::Object::name(style));
  if (options.duration != 1) trans.set("D", cos::Object::real(static_cast<double>(options.duration)));
  if (is_one_of(style, {"Split", "Blinds"}) && !options.horizontal) trans.set("Dm", cos::Object::name("V"));
  if (is_one_of(style, {"Split", "Box", "Fly"}) && !options.inward) trans.set("M", cos::Object::name("O"));
  // Direction 0 writes nothing and 90 writes /Di 90. An unset direction writes nothing here
  // either, but Fly then gets /Di /None below, so for Fly unset and 0 differ.
  if (is_one_of(style, {"Wipe", "Push", "Cover", "Uncover", "Glitter", "Fly"}) && options.direction &&
      *options.direction != 0)
    trans.set("Di", cos::Object::integer(*options.direction));
  if (style == "Fly") {
    if (!options.direction) trans.set("Di", cos::Object::name("None"));
    if (options.scale != 1) trans.set("SS", cos::Object::real(static_cast<double>(options.scale)));
    if (options.opaque) trans.set("B", cos::Object::boolean(true));
  }
  return trans;
}

}  // namespace

std::expected<void, Error> set_transitions(cos::Document& document, const std::vector<std::uint64_t>& indexes,
                                           const TransitionOptions& options) {
  if (auto checked = check_options(options); !checked) return checked;
  auto list = pages(document);
  if (!list) return std::unexpected(list.error());
  if (auto checked = check_indexes(indexes, list->size()); !checked) return checked;

  std::optional<cos::Dictionary> trans;
  if (options.style) trans = transition_dictionary(options);
  for (const std::uint64_t index : indexes) {
    const cos::ObjectId id = (*list)[index].id;
    // The edit is made on this object and reaches the document through store_object at the end of
    // the loop body.
    auto object = editable_object(document, id);
    if (!object) return std::unexpected(object.error());
    cos::Dictionary& page = *dictionary_of(*object);
    if (trans) {
      page.set("Trans", cos::Object::dictionary(*trans));
    } else {
      page.remove("Trans");
    }
    // Independent of the style: a display time of 0 is written as /Dur 0, whereas an unset one
    // removes the /Dur the page had.
    if (options.display) {
      page.set("Dur", cos::Object::real(static_cast<double>(*options.display)));
    } else {
      page.remove("Dur");
    }
    // A failure ends the loop at once; pages earlier in the list have been written by then.
    if (auto stored = store_object(document, id, std::move(*object)); !stored) return stored;
  }
  return {};
}

}  // namespace vexa::organize
