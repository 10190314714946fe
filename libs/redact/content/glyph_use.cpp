// Which Type 3 glyphs page, form and appearance content shows: the current
// Type 3 font followed through Tf, gs and q/Q, and the glyph names each
// shown string selects.
#include <vector>

#include "redact/content/resource_internal.hpp"
#include "redact/content/type3.hpp"

namespace vexa::redact {
namespace {

// The most bytes one form stream decodes to here.
constexpr std::uint64_t kFormDecodeBytes = 1'073'741'824;

// The Type 3 font a font resource value names by reference.
Type3FontState font_state_of(const cos::Document& document, const cos::Object* value) {
  if (!value) return {};
  const auto id = value->as_reference();
  // Glyph use is keyed by the font's object id, so a font written directly into the resources
  // gives the empty state, the same as a font that is not Type 3.
  if (!id || !detail::is_type3_font(document, *value)) return {};
  return {*id};
}

void record_string(const GlyphUseWalk& walk, const Type3FontState& state, const cos::Object& operand) {
  if (const cos::StringValue* text = operand.as_string()) {
    record_glyph_use(*walk.tables, *walk.use, state, cos::as_bytes(text->bytes));
  }
}

}  // namespace

std::size_t FormVisitHash::operator()(const FormVisit& visit) const {
  const cos::ObjectIdHash hash;
  std::size_t h = visit.state.font ? hash(*visit.state.font) : 0;
  h = h * 31 + hash(visit.form);
  return h * 31 + hash(visit.owner);
}

// Each byte is one character code and indexes the font's table directly. A code without a name
// there, or a font without a table, records nothing.
void record_glyph_use(const GlyphNameTables& tables, GlyphUse& use, const Type3FontState& state,
                      cos::BytesView operand) {
  if (!state.font || tables.empty()) return;
  const auto table = tables.find(*state.font);
  if (table == tables.end()) return;
  for (std::uint8_t code : operand) {
    if (const auto& name = table->second[code]) use[*state.font].insert(*name);
  }
}

// The state comes in by value, so a font a form selects does not reach the content that drew it.
// What was found is gathered in the walk, which all nested calls share; the first error ends the
// whole scan.
std::expected<void, cos::Error> scan_glyph_use(GlyphUseWalk& walk, std::span<const cos::Bytes> streams,
                                               cos::ObjectId owner, const cos::Dictionary& resources,
                                               Type3FontState state, std::size_t depth) {
  if (depth > kGlyphUseDepth) return std::unexpected(refusal(msg::kType3TooDeep));
  const content::Content parsed = detail::parse_streams(streams);
  // A skipped piece of syntax might have shown a glyph or changed the font, so the scan refuses
  // rather than report a use that could be incomplete.
  if (parsed.skipped > 0) return std::unexpected(refusal(msg::kContentSyntaxNotInspected));
  const cos::Document& document = *walk.document;
  // The stack belongs to this call: a surplus Q inside a form cannot pop a state its caller saved.
  std::vector<Type3FontState> stack;
  for (const content::Operation& operation : parsed.operations) {
    const std::string& op = operation.op;
    const auto& operands = operation.operands;
    if (op == "q") {
      stack.push_back(state);
    } else if (op == "Q") {
      if (!stack.empty()) {
        state = stack.back();
        stack.pop_back();
      }
    } else if (op == "Tj" || op == "'" || op == "\"") {
      // The string is the last operand in all three operators; for the double quote, two spacing
      // numbers come before it.
      if (!operands.empty()) record_string(walk, state, operands.back());
    } else if (op == "TJ") {
      if (operands.empty()) continue;
      if (const cos::Array* items = operands.back().as_array()) {
        for (const cos::Object& item : *items) record_string(walk, state, item);
      }
    } else if (op == "Tf") {
      const auto name = detail::name_operand(operation, 0);
      if (!name) continue;
      const cos::Dictionary fonts = dict_entry(document, resources, "Font");
      // A name that is not in the resources, or that leads to another kind of font, clears the
      // state, so later strings are not counted for the previous Type 3 font.
      state = font_state_of(document, fonts.get(*name));
      if (state.font) walk.selected.insert(*state.font);
    } else if (op == "gs") {
      const auto name = detail::name_operand(operation, 0);
      if (!name) continue;
      const cos::Dictionary states = dict_entry(document, resources, "ExtGState");
      const cos::Object* value = states.get(*name);
      if (!value) continue;
      const auto font = gstate_font(document, *value);
      if (!font) continue;
      const Type3FontState set = font_state_of(document, &*font);
      // A graphics state without a Type 3 font leaves the font as it was.
      if (set.font) {
        state = set;
        walk.selected.insert(*set.font);
      }
    } else if (op == "Do") {
      const auto name = detail::name_operand(operation, 0, true);
      if (!name) continue;
      const cos::Dictionary xobjects = dict_entry(document, resources, "XObject");
      const cos::Object* value = xobjects.get(*name);
      const auto id = value ? value->as_reference() : std::nullopt;
      if (!id) continue;
      const auto object = document.get_object(id->number, id->generation);
      const cos::Stream* form = object->as_stream();
      if (!form) continue;
      const cos::Object* subtype = form->dict.get("Subtype");
      if (!subtype || !subtype->is_name("Form")) continue;
      std::optional<cos::Dictionary> own;
      if (const cos::Object* stored = form->dict.get("Resources")) own = deref_dict(document, *stored);
      // What a form shows depends on the font in force when it is drawn and on the resources its
      // names are looked up in. A form without its own /Resources, drawn under owners 3 and 4, is
      // scanned for each; one with its own is scanned once per starting font.
      const FormVisit visit{state, *id, own ? *id : owner};
      // The visit is entered before the form is scanned, so a form that draws itself with the same
      // font and owner stops here. The depth limit bounds the nesting of the rest.
      if (!walk.visits.insert(visit).second) continue;
      std::expected<cos::Bytes, cos::Error> bytes =
          walk.budget ? decode_for_pruning(document, *form, *walk.budget) : form->decode(kFormDecodeBytes);
      if (!bytes) return std::unexpected(std::move(bytes.error()));
      const cos::Bytes inner[] = {std::move(*bytes)};
      if (auto scanned = scan_glyph_use(walk, inner, visit.owner, own ? *own : resources, state, depth + 1);
          !scanned) {
        return scanned;
      }
    }
  }
  return {};
}

}  // namespace vexa::redact
