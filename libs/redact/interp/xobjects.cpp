// Image and form XObjects drawn under redaction marks.
#include <fmt/format.h>

#include "cos/stream_data.hpp"
#include "redact/content/images.hpp"
#include "redact/interp/internal.hpp"
#include "redact/sanitize/optional_content.hpp"
#include "redact/content/resources.hpp"
#include "redact/content/type3.hpp"

namespace vexa::redact::interp {

namespace {

// Decides what happens to each drawing of an image, form or other XObject: keep the operation,
// drop it, or draw a redacted copy instead. draw_xobject looks the name up, drops hidden content,
// and hands the rest to a routine chosen by subtype. Forms go deeper: their content passes through
// rewrite_content under their own matrix and resources, and the nested results are merged into the
// outer outcome. The depth, the list of forms being drawn and the budgets live in the shared
// context, so they span nested forms. When the context only inspects, findings are counted and the
// operations stay as they were.
constexpr Rect kUnitSquare{0, 0, 1, 1};
// The most forms one search for a way back to a form being drawn looks at;
// past it the form is taken to lead back.
constexpr std::size_t kReachForms = 100'000;

// One XObject about to be drawn, with the resource name and object it was reached by. The stream
// is held by value, so it does not point into a document that gains objects while the drawing is
// handled.
struct Drawn {
  std::string name;
  cos::ObjectId id;
  cos::Stream stream;
};

// True when hidden content is looked for as well as marks. Forms are then entered even if they lie
// away from every mark.
bool hidden_modes(const RewriteContext& context) {
  return context.visible_area.has_value() || context.remove_hidden_layers;
}

void record(RewriteOutcome& outcome, const Drawn& drawn) {
  outcome.dropped_names.push_back(drawn.name);
  outcome.dropped_ids.push_back(drawn.id);
}

// Leaving the operation out of output.ops is what stops the drawing; output.changed reports that
// the content now differs.
void drop(RewriteOutcome& outcome, const Drawn& drawn, Output& output) {
  record(outcome, drawn);
  output.changed = true;
}

void keep(content::Operation operation, Output& output) { output.ops.push_back(std::move(operation)); }

// Enters a new XObject under a fresh name and draws it in place of the old one.
void draw_instead(RewriteContext& context, RewriteOutcome& outcome, cos::Dictionary& xobjects,
                  const Drawn& drawn, cos::ObjectId added, Output& output) {
  // The new name is set in the caller's dictionary and also recorded in added_xobjects. The old
  // name counts as dropped, although other operations may still draw it.
  std::string name = next_redacted_name(context, xobjects);
  xobjects.set(name, cos::Object::reference(added));
  outcome.added_xobjects.emplace_back(name, added);
  record(outcome, drawn);
  output.ops.push_back(content::Operation::create("Do", {cos::Object::name(name)}));
  output.changed = true;
}

bool xobject_hidden(RewriteContext& context, const cos::Document& document, const cos::Dictionary& dict) {
  const auto* oc = dict.get("OC");
  if (oc == nullptr) return false;
  // Answers are cached by the id of the OC object, so XObjects sharing one layer reference are
  // evaluated once. An OC value written directly in the dictionary has no id to serve as key and
  // is evaluated at each drawing.
  if (auto id = oc->as_reference()) {
    if (auto cached = context.xobject_oc_cache.find(*id); cached != context.xobject_oc_cache.end())
      return cached->second;
    const bool hidden = optional_content::is_hidden(context, document, *oc);
    context.xobject_oc_cache.emplace(*id, hidden);
    return hidden;
  }
  return optional_content::is_hidden(context, document, *oc);
}

void draw_image(InterpState& state, RewriteContext& context, DoScope& scope, const Drawn& drawn,
                content::Operation operation, Output& output) {
  const auto& ctm = state.graphics.ctm;
  // An image fills the unit square of its own space, so the matrix alone gives its place: with
  // [200 0 0 100 50 60] it covers x 50 to 250 and y 60 to 160.
  const Rect area = content::transform_rect(ctm, kUnitSquare);
  if (!overlaps_any(context.mark_rects, area)) return keep(std::move(operation), output);
  cos::DecodeBudget local = scope.document.decode_budget();
  // A budget in the context is shared by the images drawn with it; without one, this image gets a
  // fresh budget of its own.
  cos::DecodeBudget& budget = context.image_budget != nullptr ? *context.image_budget : local;
  if (context.inspect_only) {
    // The check after an apply: an image still showing anything under a
    // mark is found.
    if (images::pixels_left_under_marks(scope.document, drawn.stream, ctm, context.mark_rects, budget) > 0)
      ++state.outcome.found;
    return keep(std::move(operation), output);
  }
  auto count = [&](std::uint64_t RedactionStats::*field) {
    if (context.stats != nullptr) ++(context.stats->*field);
  };
  // An image wholly inside a mark goes at once, without the work of redact_image.
  if (containing_rect(context.mark_rects, area)) {
    count(&RedactionStats::images_removed);
    return drop(state.outcome, drawn, output);
  }
  // Three outcomes are possible: Keep leaves the drawing alone, Remove drops it like a fully
  // covered image, and Redacted carries a replacement image with its masks.
  auto redacted = images::redact_image(scope.document, drawn.stream, ctm, context.mark_rects, budget);
  if (std::holds_alternative<images::Keep>(redacted)) return keep(std::move(operation), output);
  if (std::holds_alternative<images::Remove>(redacted)) {
    count(&RedactionStats::images_removed);
    return drop(state.outcome, drawn, output);
  }
  auto& result = std::get<images::Redacted>(redacted);
  // Masks are stored first because the image dictionary must refer to them by object id. The image
  // is moved into the document only after these references are set.
  for (auto& mask : result.masks) {
    const cos::ObjectId stored{add_object(scope.document, cos::Object::stream(std::move(mask.stream))), 0};
    result.image.dict.set(mask.key, cos::Object::reference(stored));
  }
  const cos::ObjectId added{add_object(scope.document, cos::Object::stream(std::move(result.image))), 0};
  count(&RedactionStats::images_redacted);
  draw_instead(context, state.outcome, scope.xobjects, drawn, added, output);
}

void draw_other(InterpState& state, RewriteContext& context, const DoScope& scope, const Drawn& drawn,
                content::Operation operation, Output& output) {
  const auto matrix = xobject_matrix(scope.document, drawn.stream.dict);
  const auto bbox = form_bbox(scope.document, drawn.stream.dict);
  // A matrix or box that cannot be read counts as under a mark, since nothing shows that the
  // drawing stays clear. It also guards the dereference of matrix below.
  bool under = !matrix || bbox.state == BoxRead::State::Invalid;
  if (!under) {
    // Without a known subtype, both ways of placing the drawing are tried: as an image in the unit
    // square, and as a form by its box. Either one touching a mark is enough.
    under = overlaps_any(context.mark_rects, content::transform_rect(state.graphics.ctm, kUnitSquare)) ||
            (bbox.state == BoxRead::State::Valid &&
             bbox_touches_marks(context, *matrix, state.graphics, bbox.rect));
  }
  if (!under) return keep(std::move(operation), output);
  if (context.inspect_only) {
    ++state.outcome.found;
    return keep(std::move(operation), output);
  }
  if (context.stats != nullptr) ++context.stats->xobjects_removed;
  drop(state.outcome, drawn, output);
}

// A form not looked into: in the check it counts as found (hidden content
// in the hidden-information modes); otherwise it stops being drawn.
void unexamined_form(InterpState& state, RewriteContext& context, const Drawn& drawn,
                     content::Operation operation, Output& output) {
  if (context.inspect_only) {
    if (hidden_modes(context)) {
      ++context.hidden_found;
    } else if (!context.mark_rects.empty()) {
      ++state.outcome.found;
    }
    return keep(std::move(operation), output);
  }
  if (context.stats != nullptr) ++context.stats->xobjects_removed;
  drop(state.outcome, drawn, output);
}

bool is_drawing(const RewriteContext& context, cos::ObjectId id) {
  return std::find(context.drawing.begin(), context.drawing.end(), id) != context.drawing.end();
}

// Whether a form drawn with `resources` can draw, directly or through the
// forms its resources name, one of the forms being drawn. Such a form must
// be rewritten even away from the marks: kept as it is inside a rewritten
// copy, it would draw the original of that form again, levels below where
// readers stopped before.
bool leads_back(RewriteContext& context, const cos::Document& document, const cos::Dictionary& resources) {
  // At the outermost level no form is being drawn, so there is nothing to lead back to.
  if (context.drawing.empty()) return false;
  // Forms found not to lead back stay so while the same forms are drawn:
  // the forms that share them are not searched again.
  if (context.no_way_back_for != context.drawing) {
    context.no_way_back_for = context.drawing;
    context.no_way_back.clear();
  }
  std::vector<cos::Dictionary> work{resources};
  // Ids seen in this search. They stop cycles and repeated work, and become the cached answer if
  // the search runs to its end.
  IdSet met;
  while (!work.empty()) {
    const cos::Dictionary current = std::move(work.back());
    work.pop_back();
    const cos::Dictionary xobjects = dict_entry(document, current, "XObject");
    for (const auto& entry : xobjects.entries()) {
      const auto id = entry.value.as_reference();
      // Entries without a reference, ids already cleared for the same drawing list, and ids met
      // before are passed over.
      if (!id || context.no_way_back.contains(*id) || !met.insert(*id).second) continue;
      // The id is compared before its object is loaded. Meeting more than kReachForms distinct ids
      // answers true, which costs a rewrite but never keeps a form whose reach is unknown.
      if (is_drawing(context, *id) || met.size() > kReachForms) return true;
      const auto object = document.get_object(id->number, id->generation);
      const cos::Stream* stream = object ? object->as_stream() : nullptr;
      if (!stream) continue;
      const cos::Object* stored = stream->dict.get("Resources");
      // A form without its own resources adds no work: it draws with the resources that named it,
      // and those are being searched already.
      if (auto own = stored ? deref_dict(document, *stored) : std::nullopt) work.push_back(std::move(*own));
    }
  }
  // Cached only after a complete search. On an early return, some ids in met have not had their
  // own resources searched, so nothing may be concluded about them.
  context.no_way_back.insert(met.begin(), met.end());
  return false;
}

// Folds a form's outcome into that of the content drawing it: counts add up, flags are or-ed and
// lists are moved over. dropped_names and added_xobjects are left out because they refer to the
// form's own XObject dictionary; draw_form handles them.
void merge_nested(RewriteOutcome& outcome, RewriteOutcome& nested, bool inherited) {
  outcome.found += nested.found;
  outcome.vertical_text = outcome.vertical_text || nested.vertical_text;
  outcome.unmeasured_text = outcome.unmeasured_text || nested.unmeasured_text;
  outcome.unreadable = outcome.unreadable || nested.unreadable;
  outcome.type3_resources_used = outcome.type3_resources_used || nested.type3_resources_used;
  auto append = [](auto& into, auto& from) {
    into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  };
  append(outcome.dropped_ids, nested.dropped_ids);
  append(outcome.property_records, nested.property_records);
  append(outcome.replaced_forms, nested.replaced_forms);
  append(outcome.type3_pattern_names, nested.type3_pattern_names);
  append(outcome.marked_patterns, nested.marked_patterns);
  append(outcome.removed_pattern_ids, nested.removed_pattern_ids);
  // A form without resources of its own paints with ours: its pattern
  // names are ours too.
  if (inherited) {
    append(outcome.scn_patterns, nested.scn_patterns);
    append(outcome.removed_pattern_names, nested.removed_pattern_names);
  }
  // An outer error already set survives unless the nested rewrite has one of its own.
  if (nested.error) outcome.error = std::move(nested.error);
}

void draw_form(InterpState& state, RewriteContext& context, DoScope& scope, const Drawn& drawn,
               content::Operation operation, Output& output) {
  auto& document = scope.document;
  auto& outcome = state.outcome;
  const auto& dict = drawn.stream.dict;
  if (is_drawing(context, drawn.id)) {
    // A form drawn inside itself: readers stop at the repeat and draw
    // nothing. A copy must not draw the original, so the drawing goes.
    if (context.inspect_only) return keep(std::move(operation), output);
    return drop(outcome, drawn, output);
  }
  const auto matrix = xobject_matrix(document, dict);
  if (!matrix) {
    // Where the form draws cannot be known: with marks on the page it goes;
    // otherwise it stays as it is, not looked into.
    if (context.mark_rects.empty()) return keep(std::move(operation), output);
    return unexamined_form(state, context, drawn, std::move(operation), output);
  }
  GraphicsState inner = state.graphics;
  // The form's matrix applies first, then the current one: a shift by 10 under a scale of 2 puts
  // the form's origin at 20.
  inner.ctm = multiply(*matrix, state.graphics.ctm);
  auto own = dict.get("Resources") ? deref_dict(document, *dict.get("Resources")) : std::nullopt;
  const bool inherited = !own.has_value();
  // A form without readable resources of its own is handled with those of the content drawing it.
  const cos::Dictionary form_resources = own ? std::move(*own) : scope.resources;
  const auto bbox = form_bbox(document, dict);
  // A form may be skipped only if its box is valid and clear of the marks, hidden content is not
  // being sought, and it cannot draw a form now in progress. A missing or invalid box therefore
  // means its content is examined.
  if (bbox.state == BoxRead::State::Valid && !hidden_modes(context) &&
      !bbox_touches_marks(context, *matrix, state.graphics, bbox.rect) &&
      !leads_back(context, document, form_resources))
    return keep(std::move(operation), output);
  if (context.depth > kMaxFormDepth)
    return unexamined_form(state, context, drawn, std::move(operation), output);

  auto& budget = context.form_budget;
  // Starts out as the refusal for too many forms and is overwritten only if the budget still
  // allows one more. A form is charged before decoding, so a failed decode uses up its place too.
  std::expected<cos::Bytes, cos::Error> decoded =
      std::unexpected(refusal(msg::too_many_forms(kContentForms)));
  if (budget.forms_left > 0) {
    --budget.forms_left;
    decoded = cos::Document::stream_bytes(budget.bytes, drawn.stream, cos::kNoCap,
                                          &cos::Stream::decode_budgeted_strict);
  }
  if (!decoded) {
    const bool spent = budget.bytes.remaining == 0 || budget.forms_left == 0;
    // A spent budget is not a fault of this form alone, so an apply ends with an error instead of
    // dropping the form. Other decoding failures affect just this drawing.
    if (spent) {
      if (context.inspect_only) {
        ++(hidden_modes(context) ? context.hidden_found : outcome.found);
      } else {
        outcome.error = std::move(decoded.error());
      }
      return keep(std::move(operation), output);
    }
    return unexamined_form(state, context, drawn, std::move(operation), output);
  }

  // The form starts with empty font, Type 3 and ink caches, so entries made under its resources do
  // not mix with those of the outer content. The outer caches are put back right after the nested
  // rewrite.
  FontCache outer_fonts = std::exchange(context.fonts, {});
  Type3Cache outer_type3 = std::exchange(context.type3_fonts, {});
  InkCache outer_inks = std::exchange(context.inks, {});
  ++context.depth;
  // While this id is on the list, a nested drawing of the same form is recognised as a repeat.
  // Changing the list also makes leads_back discard its cached answers.
  context.drawing.push_back(drawn.id);
  const cos::Bytes old_content = std::move(*decoded);
  RewriteOutcome nested =
      rewrite_content(document, context, std::span<const cos::Bytes>(&old_content, 1), form_resources, inner);
  context.drawing.pop_back();
  --context.depth;
  context.fonts = std::move(outer_fonts);
  context.type3_fonts = std::move(outer_type3);
  context.inks = std::move(outer_inks);

  auto nested_names = std::move(nested.dropped_names);
  auto nested_added = std::move(nested.added_xobjects);
  // These lists are copied because merge_nested moves the originals out of nested, and the pruning
  // of this form's copy still needs them.
  const std::vector<std::string> removed_patterns = nested.removed_pattern_names;
  const std::vector<cos::ObjectId> form_patterns = nested.removed_pattern_ids;
  const std::vector<std::string> type3_patterns = nested.type3_pattern_names;
  const bool type3_used = nested.type3_resources_used;
  std::optional<cos::Bytes> new_content;
  if (!nested.new_contents.empty()) new_content = std::move(nested.new_contents.front());
  merge_nested(outcome, nested, inherited);

  const bool changed = new_content.has_value();
  // This comes after the merge so that what was found inside the form reaches the outer outcome
  // even if the form itself is kept.
  if (context.inspect_only || (!changed && nested_names.empty() && nested_added.empty()))
    return keep(std::move(operation), output);

  cos::Dictionary copy = dict;
  // The old Length belongs to the old stream data and must not be carried into the copy.
  copy.remove("Length");
  if (changed) copy.remove("SVAdded");
  cos::Dictionary resources = form_resources;
  const cos::Bytes& content_now = changed ? *new_content : old_content;
  const std::span<const cos::Bytes> streams(&content_now, 1);
  if (!nested_names.empty() || !nested_added.empty()) {
    // The edited dictionary is written into the copy's resources, leaving the original form's own
    // dictionary as it was.
    cos::Dictionary xobjects = dict_entry(document, resources, "XObject");
    if (changed) prune_undrawn_xobjects(xobjects, nested_names, streams);
    // Added names go in after pruning, so pruning works on the entries the form came with.
    for (const auto& [name, id] : nested_added) xobjects.set(name, cos::Object::reference(id));
    resources.set("XObject", cos::Object::dictionary(std::move(xobjects)));
  }
  if (changed) {
    auto& prune = prune_budget(context);
    // The copy's patterns lose those that painted only under the marks, as
    // the page's do; so do its selections of them.
    const RemovedPaintings removed_paintings{removed_patterns, form_patterns, type3_patterns, type3_used};
    const auto removed = prune_removed_patterns(document, resources, removed_paintings, streams, prune,
                                                outcome.removed_pattern_ids);
    // Edits new_content in place. content_now and streams refer to the same bytes, so the checks
    // below and the stored copy see the blanked selections; this step has to stay ahead of them.
    blank_pattern_selections(std::span<cos::Bytes>(&*new_content, 1), removed);
    // Names the form in messages, for example "form XObject /Fm1 (object 12)".
    const std::string where = fmt::format("form XObject /{} (object {})", drawn.name, drawn.id.number);
    auto records = inspect_properties(document, resources, streams, prune, where);
    if (!records) {
      outcome.error = std::move(records.error());
      return keep(std::move(operation), output);
    }
    if (auto pruned = inspect_xobjects(document, resources, streams, prune, where); !pruned) {
      outcome.error = std::move(pruned.error());
      return keep(std::move(operation), output);
    }
    if (auto pruned = prune_unused_type3_fonts(document, resources, streams, prune, where); !pruned) {
      outcome.error = std::move(pruned.error());
      return keep(std::move(operation), output);
    }
    // The records are handed on only once all three passes have succeeded.
    for (auto& value : *records) outcome.property_records.push_back(std::move(value));
  }
  // Resources are written only if they differ. A form that inherited them and needed no change
  // goes on inheriting, while one with changes gets its own set.
  if (!cos::Dictionary::equals(resources, form_resources))
    copy.set("Resources", cos::Object::dictionary(std::move(resources)));

  auto changes = structure::changed_mcids(document, form_resources, old_content, content_now);
  // New content is compressed afresh. If only resources changed, the stored data is reused as it
  // is, and the filter entries in the copied dictionary still describe it.
  cos::Stream replacement = changed ? cos::Stream::flate(std::move(copy), *new_content)
                                    : cos::Stream{std::move(copy), drawn.stream.data};
  const cos::ObjectId added{add_object(document, cos::Object::stream(std::move(replacement))), 0};
  outcome.replaced_forms.push_back({std::move(changes), drawn.id, added});
  if (context.stats != nullptr) ++context.stats->forms_replaced;
  draw_instead(context, outcome, scope.xobjects, drawn, added, output);
}

}  // namespace

std::string next_redacted_name(RewriteContext& context, const cos::Dictionary& xobjects) {
  // Numbering starts after the count of names made so far and skips those taken. With two made and
  // SVRedacted3 already in the dictionary, the result is SVRedacted4. Checking created_names as
  // well keeps names distinct across the different dictionaries handled with one context.
  for (std::uint64_t n = context.created_names.size() + 1;; ++n) {
    std::string name = fmt::format("SVRedacted{}", n);
    if (xobjects.contains(name) || std::find(context.created_names.begin(), context.created_names.end(),
                                             name) != context.created_names.end())
      continue;
    context.created_names.push_back(name);
    return name;
  }
}

bool bbox_touches_marks(const RewriteContext& context, const Matrix& matrix, const GraphicsState& graphics,
                        const Rect& bbox) {
  // The box is in form space, so it goes through the form's matrix and then the current one before
  // it is compared with the marks.
  return overlaps_any(context.mark_rects, content::transform_rect(multiply(matrix, graphics.ctm), bbox));
}

// Entry point for a drawing operation. One with no operand, no name, or a name that does not lead
// by reference to a stream is passed through unchanged.
void draw_xobject(InterpState& state, RewriteContext& context, DoScope scope, content::Operation operation,
                  Output& output) {
  if (operation.operands.empty()) return keep(std::move(operation), output);
  auto name = operation.operands.back().as_name();
  if (!name) return keep(std::move(operation), output);
  const auto* entry = scope.xobjects.get(*name);
  auto id = entry ? entry->as_reference() : std::nullopt;
  if (!id) return keep(std::move(operation), output);
  auto object = scope.document.get_object(id->number, id->generation);
  const auto* stream = object->as_stream();
  if (stream == nullptr) return keep(std::move(operation), output);
  const Drawn drawn{std::string(*name), *id, *stream};

  // Tested ahead of the subtype and the marks, so a hidden XObject is counted and, when applying,
  // dropped wherever it lies.
  if (xobject_hidden(context, scope.document, drawn.stream.dict)) {
    ++context.hidden_found;
    if (context.inspect_only) return keep(std::move(operation), output);
    return drop(state.outcome, drawn, output);
  }
  std::optional<std::string_view> subtype;
  if (const auto* value = drawn.stream.dict.get("Subtype")) {
    auto resolved = scope.document.resolve(*value);
    if (auto n = resolved->as_name()) {
      if (*n == "Image") return draw_image(state, context, scope, drawn, std::move(operation), output);
      if (*n == "Form") return draw_form(state, context, scope, drawn, std::move(operation), output);
    }
  }
  // Reached when Subtype is absent, is not a name, or names something other than an image or form.
  draw_other(state, context, scope, drawn, std::move(operation), output);
}

}  // namespace vexa::redact::interp
