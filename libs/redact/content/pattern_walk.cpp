// Walking resources for patterns that are unsafe to redact. The non-strict
// walk searches fonts, soft masks, forms and appearances for the patterns
// a page can paint; every pattern found, and everything it reaches, is
// walked strictly, where text, images, alternate text, cycles and anything
// unreadable count against it. Every step is bounded by the walk state.
#include "redact/content/pattern_walk.hpp"

#include <cmath>
#include <string_view>
#include <utility>

#include "content/content.hpp"
#include "filters/filter.hpp"
#include "redact/content/pattern_internal.hpp"
#include "redact/content/resource_internal.hpp"

namespace vexa::redact {
namespace {

// Nested calls pass depth + 1 and refuse beyond this value, which bounds the recursion even where
// no object repeats.
constexpr std::size_t kWalkDepth = 512;
// A longer Filter array is refused as unreadable before its elements are resolved.
constexpr std::size_t kStreamFilters = 16;
// The cap for one stream; kWalkDecodedBytes caps the sum over all streams that share a WalkState.
constexpr std::uint64_t kStreamDecodedBytes = 1'048'576;

using Resolved = std::expected<cos::Object, PatternProblem>;

// Keeps "too much work" apart from "cannot be read": only a reference chain that is too long
// counts as a budget problem.
PatternProblem chain_problem(ChainError error) {
  return error == ChainError::TooLong ? PatternProblem::OverBudget : PatternProblem::NotReadable;
}

// Callers hand over the result of a dictionary lookup directly and then test the object for null,
// so a missing entry and a null one take the same path.
Resolved resolve(const cos::Document& document, const cos::Object* value) {
  auto resolved = resolve_chain(document, value);
  if (!resolved) return std::unexpected(chain_problem(resolved.error()));
  return std::move(*resolved);
}

// An Integer, or a finite Real with an integral value.
std::optional<std::int64_t> integral(const cos::Object& value) {
  // 1.0 gives 1, while 1.5 gives nothing.
  if (auto number = value.as_integer()) return number;
  if (auto real = value.as_real()) {
    // The bound lies just below 2^63 (about 9.22e18), so the cast below cannot overflow; isfinite
    // keeps out NaN and the infinities.
    if (std::isfinite(*real) && std::trunc(*real) == *real && std::fabs(*real) < 9.2e18) {
      return static_cast<std::int64_t>(*real);
    }
  }
  return std::nullopt;
}

// The count is tested before it is raised, so it stops at kWalkVisits and each later request fails
// too. Callers turn false into OverBudget.
bool take_visit(WalkState& state) {
  if (state.visits >= kWalkVisits) return false;
  ++state.visits;
  return true;
}

// The operators a pattern cell may use without further checks.
bool allowed_operator(std::string_view op) {
  // Text state operators such as BT, Tf and Td are listed because they paint nothing alone. The
  // operators that show text, BI, DP and BDC are missing on purpose: check_stream_content deals
  // with them before it asks here. Do is allowed since the XObjects it can name are judged through
  // the Resources.
  static constexpr std::string_view kAllowed[] = {
      "B",  "F",  "G",  "J",  "K",  "M",  "Q",  "S",  "W",  "b",  "c",  "d",  "f",   "g",   "h",   "i",
      "j",  "k",  "l",  "m",  "n",  "q",  "s",  "v",  "w",  "y",  "B*", "BT", "BX",  "CS",  "Do",  "ET",
      "EX", "MP", "RG", "SC", "T*", "TD", "TL", "Tc", "Td", "Tf", "Tm", "Tr", "Ts",  "Tw",  "Tz",  "W*",
      "b*", "cm", "cs", "d0", "d1", "f*", "gs", "re", "rg", "ri", "sc", "sh", "BMC", "EMC", "SCN", "scn"};
  for (std::string_view allowed : kAllowed) {
    if (op == allowed) return true;
  }
  return false;
}

// The problem of one entry of a Properties, ExtGState or XObject category
// (the strict checks of each kind).
PatternVerdict check_category_entry(WalkState& state, const cos::Document& document,
                                    std::string_view category, const cos::Object& entry, bool strict,
                                    std::size_t depth) {
  const cos::Dictionary* dict = detail::dict_of(entry);
  // walk_resources sends Properties and XObject entries here only in the strict walk, but
  // ExtGState entries in both modes.
  if (category == "Properties") {
    if (!dict) return PatternProblem::NotReadable;
    return detail::property_text_verdict(document, *dict);
  }
  if (category == "ExtGState") {
    if (!dict) return PatternProblem::NotReadable;
    auto mask = resolve(document, dict->get("SMask"));
    if (!mask) return mask.error();
    // No soft mask, or the name None, leaves nothing to inspect. Any other name is refused,
    // because it gives no form that could be walked.
    if (mask->is_null()) return std::nullopt;
    if (auto name = mask->as_name()) {
      if (*name == "None") return std::nullopt;
      return PatternProblem::NotReadable;
    }
    const cos::Dictionary* mask_dict = mask->as_dictionary();
    if (!mask_dict) return PatternProblem::NotReadable;
    auto group = resolve(document, mask_dict->get("G"));
    if (!group) return group.error();
    const cos::Stream* form = group->as_stream();
    if (!form) return PatternProblem::NotReadable;
    if (auto verdict = detail::plain_form_verdict(document, form->dict)) return verdict;
    // The stored value is walked instead of the resolved form, so that a reference passes through
    // the done and active sets of walk_value, where repeats and cycles are noticed.
    const cos::Object* stored = mask_dict->get("G");
    // A soft mask's paintings are not followed by the rewrite, so with PatternScope::Unfollowed
    // the patterns below this point must be inspected. The former value is put back afterwards,
    // since the next entries may belong to followed content again.
    const bool outer = std::exchange(state.unfollowed, true);
    const PatternVerdict verdict = walk_value(state, document, *stored, strict, depth);
    state.unfollowed = outer;
    return verdict;
  }
  // XObject, strict.
  const cos::Stream* stream = entry.as_stream();
  if (!stream) return PatternProblem::NotReadable;
  auto subtype = resolve(document, stream->dict.get("Subtype"));
  if (!subtype) return subtype.error();
  // Inside a pattern an image is content in itself, so it is refused without looking at its data.
  if (subtype->is_name("Image")) return PatternProblem::CarriesContent;
  return detail::plain_form_verdict(document, stream->dict);
}

}  // namespace

// Goes through the categories in stored order and returns the first problem. Fonts and XObjects
// are searched for nested resources, Pattern entries start the strict walk, and ExtGState entries
// are followed for their soft masks.
PatternVerdict walk_resources(WalkState& state, const cos::Document& document, const cos::Object& resources,
                              bool strict, std::size_t depth) {
  if (!take_visit(state) || depth > kWalkDepth) return PatternProblem::OverBudget;
  auto value = resolve(document, &resources);
  if (!value) return value.error();
  if (value->is_null()) return std::nullopt;
  const cos::Dictionary* dict = detail::dict_of(*value);
  if (!dict) return PatternProblem::NotReadable;
  const std::size_t child = depth + 1;
  for (const auto& entry : dict->entries()) {
    const std::string& key = entry.key;
    if (key == "Font") {
      auto fonts = resolve(document, &entry.value);
      if (!fonts) return fonts.error();
      const cos::Dictionary* font_dict = detail::dict_of(*fonts);
      if (!font_dict) return PatternProblem::NotReadable;
      for (const auto& font_entry : font_dict->entries()) {
        if (!take_visit(state)) return PatternProblem::OverBudget;
        auto font = resolve(document, &font_entry.value);
        if (!font) return font.error();
        const cos::Dictionary* font_value = detail::dict_of(*font);
        if (!font_value) return PatternProblem::NotReadable;
        auto subtype = resolve(document, font_value->get("Subtype"));
        if (!subtype) return subtype.error();
        // The glyphs of a Type 3 font are content streams and may paint with patterns from the
        // font's own Resources. A Type 3 font without that entry adds nothing to walk here.
        if (subtype->is_name("Type3")) {
          if (const cos::Object* own = font_value->get("Resources")) {
            // Marks the glyph resources as unfollowed for the length of this call, as
            // check_category_entry does for soft masks.
            const bool outer = std::exchange(state.unfollowed, true);
            const PatternVerdict verdict = walk_resources(state, document, *own, strict, child);
            state.unfollowed = outer;
            if (verdict) return verdict;
          }
        }
      }
      continue;
    }
    // Other categories, such as ColorSpace, are passed over without being resolved, so an
    // unreadable one causes no refusal here.
    if (key != "Pattern" && key != "ExtGState" && key != "Properties" && key != "XObject") continue;
    auto category = resolve(document, &entry.value);
    if (!category) return category.error();
    if (category->is_null()) continue;
    const cos::Dictionary* items = detail::dict_of(*category);
    if (!items) return PatternProblem::NotReadable;
    if (key == "Pattern") {
      // Painted by content the rewrite followed: inspected where a mark met
      // a painting, if at all.
      if (!strict && state.scope == PatternScope::Unfollowed && !state.unfollowed) continue;
      // Each entry has its kind checked before it is walked: a stream must be PatternType 1 with a
      // Resources dictionary of its own, and anything else must be PatternType 2. A mismatch
      // counts as unreadable, since the checks below would not fit it.
      for (const auto& item : items->entries()) {
        if (!take_visit(state)) return PatternProblem::OverBudget;
        auto pattern = resolve(document, &item.value);
        if (!pattern) return pattern.error();
        if (pattern->is_null()) continue;
        const cos::Dictionary* pattern_dict = detail::dict_of(*pattern);
        if (!pattern_dict) return PatternProblem::NotReadable;
        auto type_value = resolve(document, pattern_dict->get("PatternType"));
        if (!type_value) return type_value.error();
        // integral lets a type stored as 1.0 pass as 1.
        const auto type = integral(*type_value);
        if (!type) return PatternProblem::NotReadable;
        if (pattern->as_stream()) {
          if (*type != 1) return PatternProblem::NotReadable;
          auto own = resolve(document, pattern_dict->get("Resources"));
          if (!own) return own.error();
          if (!detail::dict_of(*own)) return PatternProblem::NotReadable;
        } else if (*type != 2) {
          return PatternProblem::NotReadable;
        }
        // The mode changes to strict here whatever the caller's mode was, and stays so for all
        // that the pattern reaches. The stored value is passed on so that a pattern leading back
        // to its own reference shows up as a cycle.
        if (auto verdict = walk_value(state, document, item.value, true, child)) return verdict;
      }
      continue;
    }
    // A graphics state can lead to patterns through its soft mask, so it is checked in both modes.
    // Property text and images count only inside a pattern; on an ordinary page they are no reason
    // to refuse.
    if (key == "ExtGState" || strict) {
      for (const auto& item : items->entries()) {
        if (!take_visit(state)) return PatternProblem::OverBudget;
        auto value_of = resolve(document, &item.value);
        if (!value_of) return value_of.error();
        if (value_of->is_null()) continue;
        if (auto verdict = check_category_entry(state, document, key, *value_of, strict, child)) {
          return verdict;
        }
      }
    }
    // Forms are followed in both modes. In the strict walk this is a second pass over the same
    // entries, after check_category_entry has judged their kind, so each entry costs at least two
    // visits.
    if (key == "XObject") {
      for (const auto& item : items->entries()) {
        if (!take_visit(state)) return PatternProblem::OverBudget;
        auto xobject = resolve(document, &item.value);
        if (!xobject) return xobject.error();
        const cos::Stream* stream = xobject->as_stream();
        // Only the non-strict walk lets a non-null value of the wrong type pass here; the strict
        // pass above has already refused it.
        if (!stream) continue;
        auto subtype = resolve(document, stream->dict.get("Subtype"));
        if (!subtype) return subtype.error();
        if (subtype->is_name("Form")) {
          if (auto verdict = walk_value(state, document, item.value, strict, child)) return verdict;
        }
      }
    }
  }
  return std::nullopt;
}

// Dispatches on the kind of value: arrays and dictionaries pass the mode on, streams depend on it,
// references go through the bookkeeping, and plain values such as numbers and names have nothing
// to search.
PatternVerdict walk_value(WalkState& state, const cos::Document& document, const cos::Object& value,
                          bool strict, std::size_t depth) {
  if (!take_visit(state) || depth > kWalkDepth) return PatternProblem::OverBudget;
  const std::size_t child = depth + 1;
  if (const cos::Array* items = value.as_array()) {
    for (const cos::Object& item : *items) {
      if (auto verdict = walk_value(state, document, item, strict, child)) return verdict;
    }
    return std::nullopt;
  }
  if (const cos::Dictionary* dict = value.as_dictionary()) {
    return walk_dictionary(state, document, *dict, strict, false, child);
  }
  if (const cos::Stream* stream = value.as_stream()) {
    // Outside a pattern the stream data is not decoded. Passing owner as true limits the search to
    // the stream's Resources entry.
    if (!strict) return walk_dictionary(state, document, stream->dict, false, true, child);
    auto subtype = resolve(document, stream->dict.get("Subtype"));
    if (!subtype) return subtype.error();
    auto type_value = resolve(document, stream->dict.get("PatternType"));
    if (!type_value) return type_value.error();
    if (subtype->is_name("Form")) {
      // Either entry could make the form stand for something other than its own content stream, so
      // its mere presence, unless null, ends the walk.
      for (std::string_view key : {"Subtype2", "Ref"}) {
        auto extra = resolve(document, stream->dict.get(key));
        if (!extra) return extra.error();
        if (!extra->is_null()) return PatternProblem::NotReadable;
      }
      if (auto verdict = check_stream_content(state, document, *stream)) return verdict;
      return walk_dictionary(state, document, stream->dict, true, true, child);
    }
    if (subtype->is_name("Image")) return PatternProblem::CarriesContent;
    // A missing or non-integral type is an empty optional, which never equals 1. Streams that are
    // neither forms nor tiling patterns keep their data unread; only their dictionaries are
    // walked.
    if (integral(*type_value) == 1) {
      if (auto verdict = check_stream_content(state, document, *stream)) return verdict;
    }
    return walk_dictionary(state, document, stream->dict, true, true, child);
  }
  if (auto id = value.as_reference()) {
    // The mode is part of the key: an object already seen by the non-strict walk must be walked
    // again when a pattern reaches it, because the strict checks were not made the first time.
    const std::pair key{*id, strict};
    // This test must come before the one on done. A key enters done before its object is loaded,
    // so an ancestor met again would otherwise pass as finished. If pattern 7 reaches object 7
    // again, the pair (7, true) is still active and the pattern is refused; a non-strict cycle
    // simply ends at done.
    if (strict && state.active.contains(key)) return PatternProblem::NotReadable;
    if (!state.done.insert(key).second) return std::nullopt;
    auto loaded = document.load_object(id->number);
    if (!loaded) return PatternProblem::NotReadable;
    state.active.insert(key);
    const PatternVerdict verdict = walk_value(state, document, **loaded, strict, child);
    // Active holds just the path from the root to the current object. Without this removal, two
    // siblings sharing one object could look like a cycle.
    state.active.erase(key);
    return verdict;
  }
  return std::nullopt;
}

PatternVerdict walk_dictionary(WalkState& state, const cos::Document& document,
                               const cos::Dictionary& dictionary, bool strict, bool owner,
                               std::size_t depth) {
  auto subtype = resolve(document, dictionary.get("Subtype"));
  if (!subtype) return subtype.error();
  auto type_value = resolve(document, dictionary.get("PatternType"));
  if (!type_value) return type_value.error();
  // The caller may already know that the dictionary owns resources, as with streams; otherwise its
  // own entries decide. In an owner, Resources is read by category instead of as a plain value.
  owner = owner || subtype->is_name("Type3") || subtype->is_name("Form") || integral(*type_value) == 1;
  const std::size_t child = depth + 1;
  for (const auto& entry : dictionary.entries()) {
    // Stays empty for the case without a branch below: an owner in the non-strict walk, whose
    // entries other than Resources are skipped. A non-owner has all its entries walked in either
    // mode, which is how nested dictionaries lead to their streams.
    PatternVerdict verdict;
    if (!owner) {
      verdict = walk_value(state, document, entry.value, strict, child);
    } else if (entry.key == "Resources") {
      verdict = walk_resources(state, document, entry.value, strict, child);
    } else if (strict) {
      // Strict mode also walks the remaining entries of an owner, so content hanging off any other
      // key is still reached.
      verdict = walk_value(state, document, entry.value, true, child);
    }
    if (verdict) return verdict;
  }
  return std::nullopt;
}

// Works in three stages: the filters and their parameters are rebuilt as direct, checked values,
// the data is decoded within the budget, and each parsed operation is judged. The first problem
// ends the check.
PatternVerdict check_stream_content(WalkState& state, const cos::Document& document,
                                    const cos::Stream& stream) {
  // F, FFilter and FDecodeParms move the data to an external file, and DP is a second name for the
  // parameters. With one of them present, the bytes checked here might not be the bytes a viewer
  // paints.
  for (std::string_view key : {"F", "FFilter", "FDecodeParms", "DP"}) {
    if (stream.dict.contains(key)) return PatternProblem::NotReadable;
  }
  auto filter = resolve(document, stream.dict.get("Filter"));
  if (!filter) return filter.error();
  // Both forms of Filter, a single name or an array of names, end up in this list; a null Filter
  // leaves it empty.
  cos::Array names;
  if (filter->as_name()) {
    names.push_back(*filter);
  } else if (const cos::Array* items = filter->as_array()) {
    if (items->size() > kStreamFilters) return PatternProblem::NotReadable;
    for (const cos::Object& item : *items) {
      auto name = resolve(document, &item);
      if (!name) return name.error();
      if (!name->as_name()) return PatternProblem::NotReadable;
      names.push_back(std::move(*name));
    }
  } else if (!filter->is_null()) {
    return PatternProblem::NotReadable;
  }
  auto parms = resolve(document, stream.dict.get("DecodeParms"));
  if (!parms) return parms.error();
  cos::Array elements;
  if (parms->is_null()) {
    // One element for each filter keeps the two arrays parallel, as the filter chain pairs them by
    // position.
    elements.resize(names.size());
  } else if (const cos::Array* items = parms->as_array()) {
    // With two filters and one parameter element it would be unclear which filter is meant, so
    // unequal counts are refused. A bare dictionary is accepted below only next to exactly one
    // filter.
    if (items->size() != names.size()) return PatternProblem::NotReadable;
    elements = *items;
  } else if (parms->as_dictionary() && names.size() == 1) {
    elements.push_back(*parms);
  } else {
    return PatternProblem::NotReadable;
  }
  for (cos::Object& element : elements) {
    auto normal = check_decode_parms(document, element);
    if (!normal) return normal.error();
    // From here on the parameters hold just the checked keys with direct integers.
    element = std::move(*normal);
  }
  // The chain is built from this private dictionary, not from the stream's own, so no reference or
  // unchecked key gets into the decoder setup.
  cos::Dictionary chain_dict;
  chain_dict.set("Filter", cos::Object::array(std::move(names)));
  chain_dict.set("DecodeParms", cos::Object::array(std::move(elements)));
  const std::vector<filters::Filter> chain = cos::Stream::filter_chain_params(chain_dict);
  // The inner min keeps the unsigned subtraction from wrapping. With 8'000'000 bytes already used,
  // 388'608 are left, and that is the limit for this stream since it is below the cap for one
  // stream.
  const std::uint64_t left = kWalkDecodedBytes - std::min(state.decoded, kWalkDecodedBytes);
  const std::uint64_t limit = std::min(left, kStreamDecodedBytes);
  const cos::BytesView data = stream.data.bytes();
  // Without filters the size is known in advance, so data that is too large is turned down before
  // the decoder is called.
  if (chain.empty() && data.size() > limit) return PatternProblem::OverBudget;
  auto decoded = filters::decode_strict(chain, data, limit);
  if (!decoded) {
    // Running into the limit says nothing about the data being broken, so it is reported as a
    // budget problem, apart from the other decoding errors.
    return decoded.error().kind() == filters::Error::Kind::LimitExceeded ? PatternProblem::OverBudget
                                                                         : PatternProblem::NotReadable;
  }
  if (decoded->size() > left) return PatternProblem::OverBudget;
  // Added after the test against what is left, so the total never passes kWalkDecodedBytes.
  state.decoded += decoded->size();
  const content::Content parsed = content::parse(*decoded);
  // If the parser had to skip something, the list of operations is incomplete and a missing one
  // might show text.
  if (parsed.skipped > 0) return PatternProblem::NotReadable;
  for (const content::Operation& operation : parsed.operations) {
    // Operations draw on the same visit budget as objects, so a long stream leaves less for the
    // rest of the walk.
    if (!take_visit(state)) return PatternProblem::OverBudget;
    const std::string& op = operation.op;
    if (op == "\"" || op == "'" || op == "Tj" || op == "TJ" || op == "BI")
      return PatternProblem::CarriesContent;
    // These operators may carry a property dictionary directly in the content, where alternate
    // text can stand. A property list given by name yields no dictionary here and is checked
    // through the Properties category.
    if (op == "DP" || op == "BDC") {
      for (const cos::Object& operand : operation.operands) {
        auto value = resolve(document, &operand);
        if (!value) return value.error();
        if (const cos::Dictionary* dict = detail::dict_of(*value)) {
          if (auto verdict = detail::property_text_verdict(document, *dict)) return verdict;
        }
      }
      continue;
    }
    if (!allowed_operator(op)) return PatternProblem::NotReadable;
  }
  return std::nullopt;
}

// Returns a new dictionary with at most five known keys; other keys are dropped, not refused. Null
// stays null, which means no parameters for that filter.
std::expected<cos::Object, PatternProblem> check_decode_parms(const cos::Document& document,
                                                              const cos::Object& parms) {
  auto value = resolve(document, &parms);
  if (!value) return std::unexpected(value.error());
  if (value->is_null()) return cos::Object::null();
  const cos::Dictionary* dict = value->as_dictionary();
  if (!dict) return std::unexpected(PatternProblem::NotReadable);
  cos::Dictionary normal;
  for (std::string_view key : {"Predictor", "Colors", "BitsPerComponent", "Columns", "EarlyChange"}) {
    const cos::Object* stored = dict->get(key);
    // A missing key is left out so that the decoder's default applies. A key that is present but
    // holds no whole number is refused.
    if (!stored) continue;
    auto kept = resolve(document, stored);
    if (!kept) return std::unexpected(kept.error());
    const auto number = integral(*kept);
    if (!number) return std::unexpected(PatternProblem::NotReadable);
    const std::int64_t n = *number;
    // Each key falls under one of the tests below, so this start value never lets an unchecked key
    // pass. For example, Predictor 12 is kept and 9 is refused.
    bool ok = true;
    if (key == "Predictor") ok = n == 1 || n == 2 || (n >= 10 && n <= 15);
    if (key == "Colors" || key == "Columns") ok = n >= 1;
    if (key == "BitsPerComponent") ok = n == 1 || n == 2 || n == 4 || n == 8 || n == 16;
    if (key == "EarlyChange") ok = n == 0 || n == 1;
    if (!ok) return std::unexpected(PatternProblem::NotReadable);
    // Stored as an integer even if it came as a Real: Columns 8.0 becomes 8.
    normal.set(std::string(key), cos::Object::integer(n));
  }
  return cos::Object::dictionary(std::move(normal));
}

}  // namespace vexa::redact
