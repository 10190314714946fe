// Decoding page content and pruning the resources redacted content no
// longer uses. Forms without resources of their own draw with the
// resources of whatever draws them, so their operations count as uses of
// the drawer's resources. Every decision to remove something is taken on
// content decoded strictly within the shared pruning budget: content that
// cannot be read in full keeps what it might use.
#include <fmt/format.h>

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cos/stream_data.hpp"
#include "redact/content/resource_internal.hpp"
#include "redact/content/resources.hpp"

namespace vexa::redact {
namespace {

// The most distinct XObjects one inspection follows.
constexpr std::uint64_t kInspectXObjects = 2'000'000;

// Content streams are decoded and parsed into operations, and the names used by Do, DP and BDC
// decide which resource entries stay. page_contents supplies the bytes; inspect_resources parses
// them and adds the operations of forms that borrow the drawer's resources; inspect_properties and
// inspect_xobjects then remove the names that list does not use. prune_undrawn_xobjects and
// content_draws answer narrower questions about given names. Forms are decoded from one
// PruneBudget passed in by the caller, and content that cannot be read leads to an error, no
// removal or Undecided.
bool is_form(const cos::Stream& stream) {
  const cos::Object* subtype = stream.dict.get("Subtype");
  return subtype && subtype->is_name("Form");
}

// A form that takes the resources of what draws it: no /Resources, or one
// that is no dictionary.
bool inherits_resources(const cos::Document& document, const cos::Stream& form) {
  const cos::Object* resources = form.dict.get("Resources");
  return !resources || is_not_dictionary(document, *resources);
}

// The XObject name an operation draws.
std::optional<std::string_view> drawn_name(const content::Operation& operation) {
  if (operation.op != "Do") return std::nullopt;
  return detail::name_operand(operation, 0, true);
}

// The property-list name an operation uses.
std::optional<std::string_view> property_name(const content::Operation& operation) {
  // Both operators take a tag and then the properties, so the name is the second operand: /OC /MC0
  // BDC gives MC0. An inline dictionary in that place uses no resource and gives nothing.
  if (operation.op != "DP" && operation.op != "BDC") return std::nullopt;
  if (operation.operands.size() < 2) return std::nullopt;
  return operation.operands[1].as_name();
}

// The property lists of the resources as a message lists them: the first
// few names, each with its object number when it is a reference.
std::string property_uses(const cos::Document& document, const cos::Dictionary& resources) {
  constexpr std::size_t kNamed = 4;
  const cos::Dictionary properties = dict_entry(document, resources, "Properties");
  std::string text;
  std::size_t count = 0;
  for (const auto& entry : properties.entries()) {
    // Counting goes on past the named ones: with six lists the text has four names and then "and 2
    // more".
    if (++count > kNamed) continue;
    if (!text.empty()) text += ", ";
    text += "/" + entry.key;
    if (auto id = entry.value.as_reference()) text += fmt::format(" (object {})", id->number);
  }
  if (count > kNamed) text += fmt::format(" and {} more", count - kNamed);
  return text;
}

}  // namespace

// Keeps `objects` and `bytes` in step, one byte string for each element, since rewritten streams
// are put back by position. A page without /Contents succeeds with both empty.
Result<PageContents> page_contents(const cos::Document& document, const cos::Dictionary& page,
                                   std::size_t page_index, ContentBudget& budget) {
  PageContents contents;
  const cos::Object* stored = page.get("Contents");
  if (!stored) return contents;
  const auto resolved = document.resolve(*stored);
  if (const cos::Array* items = resolved->as_array()) {
    contents.objects = *items;
  } else {
    contents.objects.push_back(*stored);
  }
  const auto unreadable = [&] { return std::unexpected(RedactError::unreadable_content(page_index + 1)); };
  for (const cos::Object& element : contents.objects) {
    const auto value = document.resolve(element);
    // A null element still gets an empty byte string, so the positions after it do not shift.
    if (value->is_null()) {
      contents.bytes.emplace_back();
      continue;
    }
    const cos::Stream* stream = value->as_stream();
    if (!stream) return unreadable();
    // A stream that stores no bytes draws nothing, whatever its filters say
    // (blank pages are often written so).
    if (stream->data.empty()) {
      contents.bytes.emplace_back();
      continue;
    }
    // Strict decoding fails on damaged data where a lenient one would return the part it could
    // read, and text in the lost part would go unnoticed. The budget is charged across the page's
    // streams.
    auto bytes = cos::Document::stream_bytes(budget.bytes, document.resolve_stream_params(*stream),
                                             kContentStreamBytes, &cos::Stream::decode_budgeted_strict);
    if (!bytes) return unreadable();
    contents.bytes.push_back(std::move(*bytes));
  }
  return contents;
}

std::expected<std::vector<content::Operation>, cos::Error> inspect_resources(
    const cos::Document& document, const cos::Dictionary& resources, std::span<const cos::Bytes> streams,
    PruneBudget& budget, std::string_view where) {
  if (where.empty()) where = msg::kInspectedContent;
  content::Content parsed = detail::parse_streams(streams);
  // Skipped content may use any name, so nothing can be called unused; the refusal names some of
  // the property lists at stake.
  if (parsed.skipped > 0) {
    return std::unexpected(
        refusal(msg::content_not_inspected(where, parsed.first_skipped, property_uses(document, resources))));
  }
  if (parsed.operations.size() > kInspectOperations)
    return std::unexpected(refusal(msg::content_too_long(where, kInspectOperations)));
  std::vector<content::Operation> operations = std::move(parsed.operations);
  const cos::Dictionary xobjects = dict_entry(document, resources, "XObject");
  IdSet met;
  // The list grows while it is walked, so the loop goes by index and reads the size anew. If the
  // page draws /Fm0, a form without /Resources, its operations are appended, and the /Im1 it draws
  // is later looked up in the same `xobjects`. Forms inside forms are reached the same way.
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const auto name = drawn_name(operations[i]);
    if (!name) continue;
    const cos::Object* value = xobjects.get(*name);
    const auto id = value ? value->as_reference() : std::nullopt;
    // Each object is followed once, which keeps a form that draws itself from looping. Images
    // count as met too.
    if (!id || !met.insert(*id).second) continue;
    const auto object = document.get_object(id->number, id->generation);
    const cos::Stream* form = object->as_stream();
    if (!form || !is_form(*form) || !inherits_resources(document, *form)) continue;
    if (met.size() > kInspectXObjects) return std::unexpected(refusal(msg::kInheritedFormsNotInspected));
    auto bytes = decode_for_pruning(document, *form, budget);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    content::Content inner = content::parse(*bytes);
    // The size is checked before appending, so page and forms together stay within
    // kInspectOperations.
    if (inner.skipped > 0 || operations.size() + inner.operations.size() > kInspectOperations) {
      return std::unexpected(refusal(msg::kInheritedFormsNotInspected));
    }
    for (content::Operation& operation : inner.operations) operations.push_back(std::move(operation));
  }
  return operations;
}

// Removes the property lists that no operation names and returns their values, so the caller can
// prune them elsewhere. When the inspection fails, `resources` is left as it was.
std::expected<std::vector<cos::Object>, cos::Error> inspect_properties(const cos::Document& document,
                                                                       cos::Dictionary& resources,
                                                                       std::span<const cos::Bytes> streams,
                                                                       PruneBudget& budget,
                                                                       std::string_view where) {
  cos::Dictionary properties = dict_entry(document, resources, "Properties");
  if (properties.empty()) return std::vector<cos::Object>{};
  auto operations = inspect_resources(document, resources, streams, budget, where);
  if (!operations) return std::unexpected(std::move(operations.error()));
  std::unordered_set<std::string> used;
  for (const content::Operation& operation : *operations) {
    if (auto name = property_name(operation)) used.emplace(*name);
  }
  std::vector<std::string> keys;
  // The keys are copied first because removing an entry would disturb a walk over the same
  // entries.
  for (const auto& entry : properties.entries()) keys.push_back(entry.key);
  std::vector<cos::Object> removed;
  for (const std::string& key : keys) {
    if (used.contains(key)) continue;
    if (auto value = properties.remove(key)) removed.push_back(std::move(*value));
  }
  // The trimmed dictionary is a separate value, so it has to be set again; when nothing is left
  // the key goes instead.
  if (properties.empty()) {
    resources.remove("Properties");
  } else {
    resources.set("Properties", cos::Object::dictionary(std::move(properties)));
  }
  return removed;
}

std::expected<void, cos::Error> inspect_xobjects(const cos::Document& document, cos::Dictionary& resources,
                                                 std::span<const cos::Bytes> streams, PruneBudget& budget,
                                                 std::string_view where) {
  auto operations = inspect_resources(document, resources, streams, budget, where);
  if (!operations) return std::unexpected(std::move(operations.error()));
  std::unordered_set<std::string> drawn;
  for (const content::Operation& operation : *operations) {
    if (auto name = drawn_name(operation)) drawn.emplace(*name);
  }
  cos::Dictionary xobjects = dict_entry(document, resources, "XObject");
  std::vector<std::string> keys;
  for (const auto& entry : xobjects.entries()) keys.push_back(entry.key);
  for (const std::string& key : keys) {
    if (!drawn.contains(key)) xobjects.remove(key);
  }
  // Written back even when empty, unlike /Properties.
  resources.set("XObject", cos::Object::dictionary(std::move(xobjects)));
  return {};
}

// Considers just the given names and does not look inside forms. A name that some operation still
// draws keeps its entry.
void prune_undrawn_xobjects(cos::Dictionary& xobjects, std::span<const std::string> names,
                            std::span<const cos::Bytes> streams) {
  if (names.empty()) return;
  const content::Content parsed = detail::parse_streams(streams);
  // Content that could not be read whole may draw any of them.
  if (parsed.skipped > 0) return;
  std::unordered_set<std::string_view> drawn;
  for (const content::Operation& operation : parsed.operations) {
    if (auto name = drawn_name(operation)) drawn.insert(*name);
  }
  for (const std::string& name : names) {
    if (!drawn.contains(name)) xobjects.remove(name);
  }
}

// Searches depth first for a Do of `name`, in the content and in forms that carry no /Resources.
// Undecided means unread or nested too deep, and has to be treated as a possible use. `visited`
// and `budget` are shared by the whole search.
Draws content_draws(const cos::Document& document, std::span<const cos::Bytes> streams,
                    const cos::Dictionary& xobjects, std::string_view name, std::size_t nesting,
                    IdSet& visited, PruneBudget& budget) {
  const content::Content parsed = detail::parse_streams(streams);
  // What could not be read might draw it.
  if (parsed.skipped > 0) return Draws::Undecided;
  for (const content::Operation& operation : parsed.operations) {
    const auto drawn = drawn_name(operation);
    if (!drawn) continue;
    if (*drawn == name) return Draws::Yes;
    const cos::Object* value = xobjects.get(*drawn);
    const auto id = value ? value->as_reference() : std::nullopt;
    if (!id) continue;
    const auto object = document.get_object(id->number, id->generation);
    const cos::Stream* form = object->as_stream();
    // A form with /Resources looks its names up there, so a match inside it would say nothing
    // about `xobjects`.
    if (!form || !is_form(*form) || form->dict.contains("Resources")) continue;
    // A form met earlier in the search is not read again: an answer other than No would have ended
    // the search already. This also stops cycles.
    if (!visited.insert(*id).second) continue;
    if (nesting >= kDrawNesting) return Draws::Undecided;
    auto bytes = decode_for_pruning(document, *form, budget);
    if (!bytes) return Draws::Undecided;
    const cos::Bytes inner[] = {std::move(*bytes)};
    const Draws answer = content_draws(document, inner, xobjects, name, nesting + 1, visited, budget);
    // The first answer other than No ends the search, so order matters: an unreadable form drawn
    // before `name` gives Undecided, and one drawn after it leaves the answer at Yes.
    if (answer != Draws::No) return answer;
  }
  return Draws::No;
}

}  // namespace vexa::redact
