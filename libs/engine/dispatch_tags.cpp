// The edits of the structure tags: autotagging, alternate text, tag
// properties, reading order and artifacts.
#include "engine/dispatch_arms.hpp"

#include <fmt/format.h>

#include <limits>
#include <span>

#include "a11y/structure.hpp"
#include "a11y/tags.hpp"
#include "engine/edit_warnings.hpp"

namespace vexa::engine::dispatching {

namespace {

// ---- Structure tags ----

// A refusal of the tag services, shown by its own text.
template <class T>
std::expected<void, Error> tag_edited(std::expected<T, a11y::TagEditError> result) {
  if (!result) return std::unexpected(Error::message(Error::Kind::Message11, result.error().text()));
  return {};
}

// The element a figure edit names by number alone: the generation is the
// one the document gives that number now.
cos::ObjectId current_tag_id(const cos::Document& model, std::uint32_t number) {
  return cos::ObjectId{number, model.overlay_generation(number)};
}

// A property edit carries the tag's generation as its second argument.
std::expected<void, Error> set_tag_property(cos::Document& model, const EditOp::SetTagProperty& o) {
  if (o.argument > std::numeric_limits<std::uint16_t>::max()) {
    return std::unexpected(Error::message(
        Error::Kind::Message11, fmt::format("{} is not the generation of a PDF object", o.argument)));
  }
  const cos::ObjectId tag{o.element, static_cast<std::uint16_t>(o.argument)};
  const std::optional<std::string_view> value =
      o.value ? std::optional<std::string_view>(*o.value) : std::nullopt;
  return tag_edited(a11y::set_tag_properties(model, tag, o.property, value));
}

// Tags the text of an untagged document. The texts it could not place stay
// untagged: each is a finding of the step, and the first few are named in
// its warnings, so that the step never claims more than it did.
std::expected<void, Error> autotag_text(cos::Document& model, EditContext& context) {
  auto outcome = a11y::autotag(model);
  if (!outcome) return tag_edited(std::move(outcome));
  const std::size_t first = context.findings.size();
  for (a11y::UnplacedText& unplaced : outcome->unplaced) {
    EditFinding finding;
    finding.kind = EditFinding::Kind::UnplacedText;
    finding.page = unplaced.page;
    finding.text = std::move(unplaced.text);
    context.findings.push_back(std::move(finding));
  }
  const std::span<const EditFinding> found(context.findings.data() + first, context.findings.size() - first);
  for (std::string& sentence : review::unplaced_text_warnings(found))
    context.warnings.push_back(std::move(sentence));
  return {};
}

}  // namespace

FamilyOutcome tag_edit(cos::Document& model, const EditOp& op, EditContext& context) {
  using E = EditOp;
  return visit_family(
      op, Overloaded{
          // ---- Structure tags ----
          [&](const E::AutoTag&) { return autotag_text(model, context); },
          [&](const E::SetAltText& o) {
            const std::optional<std::string_view> text =
                o.text ? std::optional<std::string_view>(*o.text) : std::nullopt;
            return tag_edited(a11y::set_alt_text(model, current_tag_id(model, o.element), text));
          },
          [&](const E::TagFormFields&) { return tag_edited(a11y::tag_form_fields(model)); },
          [&](const E::SetTagProperty& o) { return set_tag_property(model, o); },
          [&](const E::MoveTag& o) {
            return tag_edited(a11y::move_tag(model, o.element, o.anchor,
                                             o.after ? a11y::Placement::After : a11y::Placement::Before));
          },
          [&](const E::MarkFigureDecorative& o) {
            return tag_edited(a11y::mark_figure_decorative(model, current_tag_id(model, o.element)));
          },
          [&](const E::MarkTagArtifact& o) { return tag_edited(a11y::mark_tag_artifact(model, o.element)); },
      });
}

}  // namespace vexa::engine::dispatching
