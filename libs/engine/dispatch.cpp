// The edit dispatcher: one arm per operation kind, each deriving the
// arguments of one operation of the module that owns the change, calling
// it on the working model and wrapping its error in the session's error.
#include "engine/dispatch.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "a11y/structure.hpp"
#include "a11y/tags.hpp"
#include "annot/appearance/regenerate.hpp"
#include "annot/editing/comment_edits.hpp"
#include "annot/create.hpp"
#include "annot/flatten.hpp"
#include "annot/links/links.hpp"
#include "annot/lookup.hpp"
#include "annot/model3d.hpp"
#include "annot/editing/property_edits.hpp"
#include "annot/editing/replies.hpp"
#include "annot/editing/resize_erase.hpp"
#include "annot/text_box.hpp"
#include "edit/added/added_edit.hpp"
#include "edit/apply.hpp"
#include "edit/marks/background.hpp"
#include "edit/text/line_edit.hpp"
#include "edit/objects/object_move.hpp"
#include "edit/fonts/page_fonts.hpp"
#include "edit/paragraphs/paragraph_edit.hpp"
#include "engine/edits/added_items.hpp"
#include "engine/edit_op.hpp"
#include "engine/edit_warnings.hpp"
#include "engine/forms/form_data.hpp"
#include "engine/forms/form_script_host.hpp"
#include "engine/ocr/layer.hpp"
#include "create/image_pdf.hpp"
#include "forms/fill/actions.hpp"
#include "forms/author/redraw.hpp"
#include "forms/appearance/missing.hpp"
#include "forms/author/delete.hpp"
#include "forms/author/create.hpp"
#include "forms/author/widgets.hpp"
#include "forms/author/properties.hpp"
#include "forms/fill/calc_order.hpp"
#include "forms/fill/recalc.hpp"
#include "forms/fill/refresh.hpp"
#include "forms/fill/script_host.hpp"
#include "forms/fields/values.hpp"
#include "forms/fill/javascript.hpp"
#include "forms/messages.hpp"
#include "forms/fields/read.hpp"
#include "forms/writers.hpp"
#include "preflight/pdfa.hpp"
#include "engine/edits/image_edits.hpp"
#include "engine/edits/pictures.hpp"
#include "engine/scripts/script_batch.hpp"
#include "engine/scripts/script_messages.hpp"
#include "engine/redaction/redaction.hpp"
#include "engine/edits/text_styles.hpp"
#include "engine/scan/scan_cleanup.hpp"
#include "engine/xfa/xfa_field_values.hpp"
#include "engine/xfa/xfa_forms.hpp"
#include "measure/annotations.hpp"
#include "measure/viewport.hpp"
#include "organize/attachments.hpp"
#include "organize/boxes.hpp"
#include "organize/comments.hpp"
#include "organize/conformance.hpp"
#include "organize/info.hpp"
#include "organize/initial_view.hpp"
#include "organize/import/insert_pages.hpp"
#include "organize/labels.hpp"
#include "organize/outline/outline.hpp"
#include "organize/page_list.hpp"
#include "organize/page_ops.hpp"
#include "organize/transitions.hpp"
#include "pages/page_tree.hpp"
#include "pages/tree_repair.hpp"
#include "xfa/model/packets.hpp"

namespace vexa::engine {

namespace {

// The picture of a watermark or background, stored as an XObject first; a
// refusal later in the edit drops the working copy and the picture with it.
std::expected<std::optional<edit::apply::Picture>, Error> mark_picture(
    cos::Document& model, const std::optional<PictureSource>& source) {
  if (!source) return std::optional<edit::apply::Picture>{};
  auto picture = picture_xobject(model, *source);
  if (!picture) return std::unexpected(picture.error());
  return edit::apply::Picture{
      picture->id.number, picture->id.generation, picture->width, picture->height,
      picture->image ? edit::apply::Picture::Kind::Image : edit::apply::Picture::Kind::Form};
}

std::uint64_t mix(std::uint64_t z) {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ull;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBull;
  z ^= z >> 31;
  return z;
}

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;

Error organize_error(const organize::Error& error) {
  return Error::wrapped(Error::Kind::Organize, error.fmt());
}

template <class T>
std::expected<void, Error> organized(std::expected<T, organize::Error> result) {
  if (!result) return std::unexpected(organize_error(result.error()));
  return {};
}

template <class T>
std::expected<void, Error> outlined(std::expected<T, organize::outline::Error> result) {
  if (!result) return std::unexpected(Error::wrapped(Error::Kind::Outline, result.error().fmt()));
  return {};
}

template <class T>
std::expected<void, Error> annotated(std::expected<T, annot::Error> result) {
  if (!result) return std::unexpected(Error::wrapped(Error::Kind::Annot, result.error().fmt()));
  return {};
}

template <class T>
std::expected<void, Error> measured(std::expected<T, measure::Error> result) {
  if (!result)
    return std::unexpected(Error::wrapped(Error::Kind::Measure, measure::error_to_string(result.error())));
  return {};
}

template <class T>
std::expected<void, Error> formed(std::expected<T, vexa::forms::FormError> result) {
  if (!result) return std::unexpected(Error::wrapped(Error::Kind::Forms, result.error().fmt()));
  return {};
}

// The host through which filling runs the custom field scripts: the
// engine's JavaScript host over the form's script facts when the context
// carries them (JavaScript is on), else the form layer's host that runs
// nothing, which is stateless and so shared.
vexa::forms::ScriptHost& script_host(EditContext& context) {
  static vexa::forms::NoScripts none;
  if (context.form_facts) return *context.form_facts;
  return none;
}

// Runs the form's calculations again after a change to its scripts or its
// calculation order.
std::expected<void, Error> recalculate_after_script_change(cos::Document& model, EditContext& context) {
  return formed(vexa::forms::recalculate(model, script_host(context)));
}

// Applies the field changes a JavaScript run left, then recalculates. The
// changed values are stored as they are; a field with a custom format
// script is drawn again through the host, so that it shows the value as
// its script formats it.
std::expected<void, Error> apply_script_changes(cos::Document& model, const EditOp::ApplyScriptChanges& o,
                                                EditContext& context) {
  vexa::forms::ScriptHost& host = script_host(context);
  if (auto applied = formed(vexa::forms::apply_changes_and_recalculate(model, o.changes, host)); !applied) {
    return applied;
  }
  if (!context.form_facts) return {};
  const vexa::forms::Form form = vexa::forms::read_form(model);
  std::unordered_map<std::string_view, const vexa::forms::Field*> first_of;
  for (const vexa::forms::Field& field : form.fields) first_of.try_emplace(field.name, &field);
  for (const vexa::forms::FieldChange& change : o.changes) {
    const auto found = change.value ? first_of.find(change.name) : first_of.end();
    if (found == first_of.end() || !found->second->scripts.format) continue;
    const vexa::forms::Field& field = *found->second;
    if (auto drawn = formed(vexa::forms::refresh_field_appearance(model, field, field.values, host)); !drawn) {
      return drawn;
    }
  }
  return {};
}

// The pixel count of an image's /Width or /Height; 1 when it is missing or
// no integer.
std::uint64_t image_side(const cos::Document& model, cos::ObjectId image, std::string_view key) {
  const cos::ObjectPtr object = model.get_object(image.number, image.generation);
  const cos::Stream* stream = object ? object->as_stream() : nullptr;
  const cos::Object* value = stream ? stream->dict.get(key) : nullptr;
  const std::optional<std::int64_t> side = value ? value->as_integer() : std::nullopt;
  return side && *side > 0 ? static_cast<std::uint64_t>(*side) : 1;
}

// Shows the picture in a button or image field: the picture becomes an
// image object, which the field's widgets show scaled into their faces. A
// field of an XFA form keeps the picture in the form's data too, so it is
// refused unless of a kind the form can keep.
std::expected<void, Error> set_field_image(cos::Document& model, const EditOp::SetFieldImage& o,
                                           EditContext& context) {
  const cos::BytesView bytes = o.bytes ? o.bytes->view() : cos::BytesView{};
  auto placed = create::image_to_pdf(model, o.name, bytes);
  if (!placed) return std::unexpected(Error::create(placed.error().fmt()));
  const std::uint64_t width = image_side(model, placed->id, "Width");
  const std::uint64_t height = image_side(model, placed->id, "Height");
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto xfa_type = forms::xfa_picture_type(model, o.name, text);
  if (!xfa_type) return std::unexpected(xfa_type.error());
  if (auto shown = formed(vexa::forms::author::set_field_image(model, o.name, placed->id, width, height));
      !shown)
    return shown;
  if (!*xfa_type) return {};
  return forms::keep_picture_in_data(model, o.name, **xfa_type, bytes, context);
}

// A fresh stamp for one call of a comment operation.
annot::EditStamp fresh_stamp(EditContext& context) {
  CommentStamp stamp = new_comment_stamp(context);
  return annot::EditStamp{std::move(stamp.id), std::move(stamp.modified)};
}

// A picture's natural size as the stamp records it: whole points, at least
// 1, at most what 32 bits hold.
std::uint32_t recorded_side(double side) {
  if (!std::isfinite(side)) return 1;
  return static_cast<std::uint32_t>(std::clamp(std::round(side), 1.0, 4'294'967'295.0));
}

// Places a picture as a custom stamp comment and turns it with its page.
std::expected<void, Error> add_picture_stamp(cos::Document& model, const EditOp::AddPictureStamp& o,
                                             EditContext& context) {
  auto picture = picture_xobject(model, o.picture);
  if (!picture) return std::unexpected(picture.error());
  auto rotation = organize::page_rotation(model, o.page);
  if (!rotation) return std::unexpected(organize_error(rotation.error()));
  double width = std::max(picture->width, 1.0);
  double height = std::max(picture->height, 1.0);
  if (std::isnan(width)) width = 1;
  if (std::isnan(height)) height = 1;
  if (*rotation == 90 || *rotation == 270) std::swap(width, height);

  annot::NewComment request;
  request.page = o.page;
  request.contents = o.stamp_name;
  request.author = o.author;
  request.opacity = 1;
  annot::comment::PictureStamp stamp;
  stamp.raster = picture->image;
  stamp.rect = picture_stamp_rect(o.rect, width, height);
  stamp.picture = picture->id;
  stamp.width = recorded_side(picture->width);
  stamp.height = recorded_side(picture->height);
  stamp.name = o.stamp_name;
  request.kind = std::move(stamp);
  auto index = annot::create_comment(model, request, fresh_stamp(context));
  if (!index) return annotated(std::move(index));
  return annotated(annot::rotate_picture_stamp(model, o.page, *index, static_cast<int>(*rotation)));
}

// Places a 3-D model: the model is checked before a poster picture is
// added, and the annotation layer draws a placeholder when there is none.
std::expected<void, Error> add_3d_model(cos::Document& model, const EditOp::Add3dModel& o,
                                        EditContext& context) {
  const cos::BytesView bytes = o.model ? o.model->view() : cos::BytesView{};
  if (auto checked = annot::check_3d_model(bytes); !checked) return annotated(std::move(checked));
  annot::Model3dRequest request;
  request.page = o.page;
  request.rect = o.rect;
  request.model = o.model;
  request.description = o.name;
  request.activation = o.activation;
  if (o.poster) {
    auto poster = poster_xobject(model, o.rect, *o.poster);
    if (!poster) return std::unexpected(poster.error());
    request.poster_kind = poster->image ? annot::PosterKind::Image : annot::PosterKind::PdfPage;
    request.poster = poster->id;
    request.poster_size = {poster->width, poster->height};
    request.poster_rect = poster->rect;
  }
  return annotated(annot::add_3d_model(model, request, fresh_stamp(context)));
}

// Replace-text markup: the strike-out and its caret are two new comments,
// and each gets an identifier of its own: the caret takes a second stamp's
// name in place of the one it shares with the strike-out.
std::expected<void, Error> add_replace_text(cos::Document& model, const EditOp::ReplaceText& o,
                                            EditContext& context) {
  annot::ReplaceText request;
  request.page = o.page;
  request.quads = o.quads;
  request.text = o.text;
  request.author = o.author;
  request.colour = o.colour;
  request.opacity = o.opacity;
  const annot::EditStamp strike_stamp = fresh_stamp(context);
  const annot::EditStamp caret_stamp = fresh_stamp(context);
  auto strike = annot::add_replace_text(model, request, strike_stamp);
  if (!strike) return annotated(std::move(strike));
  auto strike_id = annot::comment_id(model, o.page, *strike);
  if (!strike_id) return annotated(std::move(strike_id));
  // The caret was added after the strike-out, at the end of the page's
  // annotations.
  for (std::uint64_t index = *strike + 1;; ++index) {
    auto id = annot::comment_id(model, o.page, index);
    if (!id) break;
    const auto dict = model.resolve_dictionary(cos::Object::reference(*id));
    if (!dict || dict->get_name("Subtype") != "Caret") continue;
    const cos::Object* irt = dict->get("IRT");
    if (!irt || irt->as_reference() != *strike_id) continue;
    if (caret_stamp.name.empty()) break;
    cos::Dictionary renamed = *dict;
    renamed.set("NM", cos::Object::string(caret_stamp.name));
    auto stored =
        model.replace_object(id->number, id->generation, cos::Object::dictionary(std::move(renamed)));
    if (!stored) return std::unexpected(Error::wrapped(Error::Kind::Annot, stored.error().fmt()));
    break;
  }
  return {};
}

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

// The answer of a kind whose module is not part of the program yet.
std::expected<void, Error> not_available(const EditOp& op) {
  return std::unexpected(Error::failed(fmt::format("{} is not available yet", op.label().text)));
}

// Draws the field appearances the form lacks (every text and choice field's
// when it asks viewers to redraw them) into the model, so that flattening
// paints each field as it is shown. Once every appearance is drawn, the
// form no longer asks for a redraw.
std::expected<void, Error> draw_field_appearances(cos::Document& model) {
  if (!vexa::forms::has_acroform(model)) return {};
  vexa::forms::appearance::AppearanceCache cache;
  if (std::optional<cos::Document> drawn = vexa::forms::appearance::draw_missing(model, cache)) {
    model = std::move(*drawn);
  }
  if (!vexa::forms::need_appearances(model)) return {};
  const std::optional<cos::ObjectId> root = model.root_id();
  if (!root) return {};
  const cos::ObjectPtr catalog = model.get_object(root->number, root->generation);
  const cos::Dictionary* catalog_dict = catalog ? catalog->as_dictionary() : nullptr;
  const cos::Object* entry = catalog_dict ? catalog_dict->get("AcroForm") : nullptr;
  if (!entry) return {};
  vexa::forms::WriteResult stored;
  if (const std::optional<cos::ObjectId> form = entry->as_reference()) {
    stored = vexa::forms::edit_dictionary(model, form->number, form->generation,
                                          [](cos::Dictionary& dict) { dict.remove("NeedAppearances"); });
  } else if (const cos::Dictionary* direct = entry->as_dictionary()) {
    cos::Dictionary form = *direct;
    form.remove("NeedAppearances");
    stored = vexa::forms::store_acroform(model, root->number, root->generation, form);
  }
  if (!stored) return std::unexpected(Error::write_failed(stored.error().fmt()));
  return {};
}

// A refusal to flatten names at most this many of the fields that would
// stay fillable.
constexpr std::size_t kMaxNamedLiveFields = 10;

// The fields that flattening left on the pages, with why, as one refusal;
// none when every field was flattened. A widget that is printed but not
// shown on screen cannot become page content without showing on screen,
// and a widget whose value has no appearance cannot be painted.
std::optional<std::string> fields_left_by_flattening(const cos::Document& model) {
  const vexa::forms::Form form = vexa::forms::read_form(model);
  std::vector<std::string> left;
  std::size_t count = 0;
  for (const vexa::forms::Field& field : form.fields) {
    const auto shown =
        std::ranges::find_if(field.widgets, [](const vexa::forms::Widget& w) { return w.page.has_value(); });
    if (shown == field.widgets.end()) continue;
    if (++count > kMaxNamedLiveFields) continue;
    const cos::ObjectPtr object = model.get_object(shown->object.num, shown->object.generation);
    const cos::Dictionary* dict = object ? object->as_dictionary() : nullptr;
    if (!dict && object && object->as_stream()) dict = &object->as_stream()->dict;
    const bool print_only = dict && (dict->get_integer("F").value_or(0) & edit::flatten::kNoViewFlag) != 0;
    left.push_back(fmt::format(
        "{} (page {}) {}", vexa::forms::quoted(field.name), *shown->page + 1,
        print_only ? "is printed but not shown on screen" : "has no appearance to paint its value with"));
  }
  if (left.empty()) return std::nullopt;
  std::string list = fmt::format("{}", fmt::join(left, "; "));
  if (count > left.size()) list += fmt::format("; and {} more", count - left.size());
  return fmt::format("can't flatten every form field, so nothing was flattened: {}", list);
}

// Flattens the selection on every page of the document. Flattening the
// fields either turns every field into page content or changes nothing.
std::expected<void, Error> flattened(cos::Document& model, edit::flatten::CommentSelection selection,
                                     bool fields) {
  if (fields) {
    if (auto drawn = draw_field_appearances(model); !drawn) return drawn;
  }
  std::vector<std::size_t> all(pages::list(model).size());
  std::iota(all.begin(), all.end(), std::size_t{0});
  cos::Document flat = model;
  auto done = edit::flatten::flatten(flat, all, selection, fields);
  if (!done) return std::unexpected(Error::wrapped(Error::Kind::Edit, done.error().fmt()));
  if (fields && selection != edit::flatten::CommentSelection::FillAndSign) {
    if (std::optional<std::string> refusal = fields_left_by_flattening(flat))
      return std::unexpected(Error::failed(std::move(*refusal)));
  }
  model = std::move(flat);
  return {};
}

// Flattens the comments and/or form fields of every page. The fields of an
// XFA form are baked in from its laid-out pages and the XFA goes with them,
// so that no viewer fills the form from its template again; a dynamic form
// that was never laid out keeps its XFA, with a warning.
std::expected<void, Error> flatten_form(cos::Document& model, const EditOp::Flatten& op, EditContext& context) {
  const std::optional<vexa::xfa::XfaPresence> flags =
      op.fields ? vexa::xfa::has_xfa(model) : std::optional<vexa::xfa::XfaPresence>{};
  const auto selection =
      op.comments ? edit::flatten::CommentSelection::All : edit::flatten::CommentSelection::None;
  if (auto done = flattened(model, selection, op.fields); !done) return done;
  if (!flags) return {};
  const bool static_form = !flags->needs_rendering && flags->has_fields;
  if (!flags->has_layout && !static_form) {
    context.warnings.push_back(
        "The XFA was kept: this dynamic form was not laid out, so its fields were not baked in");
    return {};
  }
  return forms::drop_xfa(model, context);
}

}  // namespace

CommentStamp new_comment_stamp(EditContext& context) {
  const std::uint64_t s = context.seed + context.id_counter * kGolden;
  context.id_counter += 2;
  const std::uint64_t p = mix(s + kGolden);
  const std::uint64_t q = mix(s + 2 * kGolden);
  CommentStamp stamp;
  stamp.id = fmt::format("{:08x}-{:04x}-4{:03x}-{:04x}-{:012x}", p >> 32, (p & 0xFFFFFFFFull) >> 16,
                         p & 0xFFF, ((q >> 48) & 0x3FFF) | 0x8000, q & 0xFFFFFFFFFFFFull);
  stamp.modified = context.modification_date;
  return stamp;
}

std::uint64_t edit_seed(std::uint64_t document_id, std::uint64_t edit_counter,
                        std::optional<std::int64_t> seconds, std::uint32_t nanoseconds) {
  std::uint64_t seed = kGolden ^ (document_id << 48) ^ edit_counter;
  if (seconds) {
    const auto t = static_cast<std::uint64_t>(*seconds);
    seed ^= (t << 17) | (t >> 47);
    seed ^= static_cast<std::uint64_t>(nanoseconds) << 32;
  }
  return seed;
}

std::vector<std::uint64_t> all_page_indexes(std::uint64_t count) {
  std::vector<std::uint64_t> indexes(count);
  for (std::uint64_t i = 0; i < count; ++i) indexes[i] = i;
  return indexes;
}

std::expected<cos::Document, SourceError> open_cos_file(const SharedFile& bytes) {
  try {
    auto document = cos::Document::open(bytes, kSourceDecodeLimit);
    if (!document) return std::unexpected(SourceError{SourceError::Kind::Other, document.error().fmt()});
    // Pages are copied by object: a page named at two places, or written
    // inside /Kids, must be an object of its own first.
    for (std::string& text : pages::repair_tree(*document)) document->push_warning(std::move(text));
    return std::move(*document);
  } catch (...) {
    return std::unexpected(SourceError{SourceError::Kind::Other, "the file could not be read"});
  }
}

std::expected<cos::Document, Error> open_source_pdf(std::string_view name, const SharedFile& bytes) {
  auto document = open_cos_file(bytes);
  if (!document)
    return std::unexpected(Error::cannot_use(fmt::format("{}: {}", name, document.error().fmt())));
  return std::move(*document);
}

std::string display_file_name(std::string_view name) {
  const std::filesystem::path path(name);
  const std::string last = path.filename().string();
  if (last.empty() || last == "." || last == "..") return std::string(name);
  const auto dot = last.rfind('.');
  if (dot == std::string::npos || dot == 0) return last;
  return last.substr(0, dot);
}

namespace {

// Refuses, before any page is made, an edit that would take the document
// past kMaxDocumentPages by adding `added` pages.
std::expected<void, Error> room_for_pages(const cos::Document& model, std::uint64_t added) {
  const std::uint64_t now = pages::page_count(model);
  if (added <= kMaxDocumentPages && now + added <= kMaxDocumentPages) return {};
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  return std::unexpected(Error::failed(too_many_pages_message(added > most - now ? most : now + added)));
}

}  // namespace

std::expected<void, Error> Session::dispatch_edit(cos::Document& model, const EditOp& op,
                                                  EditContext& context) {
  using E = EditOp;
  return std::visit(
      Overloaded{
          [&](const E::RotatePages& o) {
            return organized(organize::rotate_pages(model, o.pages, o.degrees));
          },
          [&](const E::DeletePages& o) { return organized(organize::delete_pages(model, o.pages)); },
          [&](const E::MovePages& o) { return organized(organize::move_pages(model, o.pages, o.target)); },
          [&](const E::ReversePages& o) { return organized(organize::reverse_pages(model, o.pages)); },
          [&](const E::InsertBlankPage& o) -> std::expected<void, Error> {
            if (auto room = room_for_pages(model, 1); !room) return room;
            return organized(organize::insert_blank_page(model, o.position, o.width, o.height));
          },
          [&](const E::DuplicatePages& o) -> std::expected<void, Error> {
            if (auto room = room_for_pages(model, o.pages.size()); !room) return room;
            return organized(organize::duplicate_pages(model, o.pages, o.position));
          },
          [&](const E::ReplacePages& o) -> std::expected<void, Error> {
            auto source = open_source_pdf(o.source_name, o.source_bytes);
            if (!source) return std::unexpected(source.error());
            return organized(organize::replace_pages(model, o.targets, *source, o.source_pages));
          },
          [&](const E::InsertPagesFrom& o) -> std::expected<void, Error> {
            auto source = open_source_pdf(o.name, o.bytes);
            if (!source) return std::unexpected(source.error());
            std::optional<std::size_t> count;
            if (!o.pages) {
              auto all = organize::page_count(*source);
              if (!all) return std::unexpected(organize_error(all.error()));
              count = *all;
            }
            if (auto room = room_for_pages(model, o.pages ? o.pages->size() : *count); !room) return room;
            const std::vector<std::uint64_t> indexes = o.pages ? *o.pages : all_page_indexes(*count);
            auto inserted = organize::insert_pages_from(model, *source, display_file_name(o.name), indexes,
                                                        o.position, o.flag);
            if (!inserted) return std::unexpected(organize_error(inserted.error()));
            context.renamed_fields.clear();
            for (organize::import::FieldRename& rename : inserted->field_renames)
              context.renamed_fields.emplace_back(std::move(rename.before), std::move(rename.after));
            return {};
          },
          [&](const E::ImportData& o) { return forms::import_data(model, o, context); },
          [&](const E::PasteComments& o) { return forms::paste_comments(model, o, context); },
          [&](const E::SetPageBoxes& o) {
            return organized(organize::set_page_boxes(model, o.pages, o.box, o.change));
          },
          [&](const E::SetTransitions& o) {
            return organized(organize::set_transitions(model, o.pages, o.transition));
          },
          [&](const E::SetInfo& o) { return organized(organize::set_info(model, o.key, o.value)); },
          [&](const E::SetViewerPreferences& o) {
            return organized(organize::set_viewer_preferences(model, o.view));
          },
          [&](const E::AddAttachment& o) {
            const cos::BytesView bytes = o.bytes ? o.bytes->view() : cos::BytesView{};
            return organized(organize::add_attachment(model, o.name, bytes, o.description, o.mime_type,
                                                      context.modification_date));
          },
          [&](const E::RemoveAttachment& o) { return organized(organize::remove_attachment(model, o.name)); },
          [&](const E::AddBookmark& o) {
            return outlined(
                organize::outline::add_bookmark(model, o.parent, o.index, o.title, o.page, o.left, o.top));
          },
          [&](const E::RenameBookmark& o) {
            return outlined(organize::outline::rename_bookmark(model, o.path, o.title));
          },
          [&](const E::DeleteBookmark& o) {
            return outlined(organize::outline::delete_bookmark(model, o.path));
          },
          [&](const E::MoveBookmark& o) {
            return outlined(organize::outline::move_bookmark(model, o.path, o.new_parent, o.index));
          },
          [&](const E::SetBookmarkDestination& o) {
            return outlined(organize::outline::set_bookmark_destination(model, o.path, o.page));
          },
          [&](const E::SetBookmarkColour& o) {
            return outlined(organize::outline::set_bookmark_colour(model, o.path, o.colour));
          },
          [&](const E::SetBookmarkStyle& o) {
            return outlined(organize::outline::set_bookmark_style(model, o.path, o.bold, o.italic));
          },
          [&](const E::ImportBookmarks& o) {
            return outlined(
                organize::outline::import_bookmarks(model, o.parent, o.index, o.bookmarks, o.replace));
          },
          [&](const E::BookmarksFromStructure&) {
            std::vector<organize::outline::Heading> headings;
            for (a11y::Heading& heading : a11y::structure_headings(model)) {
              headings.push_back(
                  {std::nullopt, std::move(heading.title), heading.page, heading.element, heading.level});
            }
            return outlined(organize::outline::generate_bookmarks(model, "Untitled", headings));
          },
          [&](const E::BookmarksFromTextStyles& o) -> std::expected<void, Error> {
            if (o.styles.empty())
              return std::unexpected(Error::failed("choose a text style for at least one bookmark level"));
            for (std::size_t i = 0; i < o.styles.size(); ++i) {
              for (std::size_t j = i + 1; j < o.styles.size(); ++j) {
                const StyleLevel& a = o.styles[i];
                const StyleLevel& b = o.styles[j];
                if (a.font == b.font && a.bold == b.bold && a.italic == b.italic &&
                    std::abs(a.size - b.size) <= 0.25) {
                  return std::unexpected(
                      Error::failed(fmt::format("bookmark levels {} and {} have the same text style: choose "
                                                "a different one for each level",
                                                i + 1, j + 1)));
                }
              }
            }
            std::vector<organize::outline::Heading> headings = headings_from_styles(model, o.styles);
            if (headings.empty())
              return std::unexpected(Error::failed("no text is set in the chosen styles"));
            return outlined(organize::outline::generate_bookmarks(model, "Untitled", headings));
          },
          [&](const E::NumberPages& o) {
            return organized(
                organize::number_pages(model, o.first_page, o.last_page, o.style, o.prefix, o.first_number));
          },
          [&](const E::SaveAsPdfA& o) -> std::expected<void, Error> {
            // The conversion's list of changes is not kept; what remains is
            // answered by the check of the converted document.
            auto converted = preflight::convert_to_pdfa(
                model, o.part == 3 ? preflight::PdfaLevel::A3b : preflight::PdfaLevel::A2b);
            if (!converted) return std::unexpected(Error::failed(converted.error().fmt()));
            return {};
          },
          [&](const E::RemoveConformanceClaim& o) {
            return organized(organize::remove_conformance_claim(
                model, o.standard == E::Standard::PdfX ? organize::ConformanceStandard::PdfX
                                                       : organize::ConformanceStandard::PdfA));
          },
          // ---- Comments ----
          [&](const E::AddComment& o) {
            return annotated(annot::create_comment(model, o.request, fresh_stamp(context)));
          },
          [&](const E::AddPictureStamp& o) { return add_picture_stamp(model, o, context); },
          [&](const E::Add3dModel& o) { return add_3d_model(model, o, context); },
          [&](const E::SetCommentText& o) {
            return annotated(annot::set_text(model, o.page, o.index, o.text, fresh_stamp(context)));
          },
          [&](const E::SetFontSize& o) {
            return annotated(annot::set_font_size(model, o.page, o.index, fresh_stamp(context), o.size));
          },
          [&](const E::SetCommentMarked& o) {
            return annotated(
                annot::set_marked(model, o.page, o.index, o.marked, o.author, fresh_stamp(context)));
          },
          [&](const E::SetCommentLocked& o) {
            return annotated(annot::set_locked(model, o.page, o.index, o.locked));
          },
          [&](const E::MoveComment& o) {
            return annotated(annot::move_comment(model, o.page, o.index, fresh_stamp(context), o.dx, o.dy));
          },
          [&](const E::MoveCommentPoints& o) {
            return annotated(annot::move_points(model, o.page, o.index, o.points, fresh_stamp(context)));
          },
          [&](const E::SetNoteIcon& o) {
            const std::uint8_t icon = o.icon ? static_cast<std::uint8_t>(*o.icon) : annot::kKeepIcon;
            return annotated(annot::set_note_icon(model, o.page, o.index, o.author, o.subject, icon,
                                                  fresh_stamp(context)));
          },
          [&](const E::DeleteComment& o) { return annotated(annot::delete_comment(model, o.page, o.index)); },
          [&](const E::ReplyToComment& o) {
            return annotated(annot::add_reply(model, o.page, o.index, o.text, o.author, fresh_stamp(context),
                                              std::nullopt));
          },
          [&](const E::SetReviewStatus& o) {
            return annotated(
                annot::set_review_status(model, o.page, o.index, o.status, o.author, fresh_stamp(context)));
          },
          [&](const E::EraseInk& o) {
            return annotated(annot::erase_ink(model, o.page, o.index, o.path, o.width, fresh_stamp(context)));
          },
          [&](const E::ReplaceText& o) { return add_replace_text(model, o, context); },
          [&](const E::ResizeComment& o) {
            return annotated(annot::resize_comment(model, o.page, o.index, o.rect, fresh_stamp(context)));
          },
          [&](const E::SetLineStyle& o) {
            annot::LineStyle style;
            style.colour = o.colour;
            style.opacity = o.opacity;
            style.width = o.width;
            style.endings = o.endings;
            return annotated(annot::set_line_style(model, o.page, o.index, style, fresh_stamp(context)));
          },
          [&](const E::SetFillColour& o) {
            return annotated(annot::set_fill_colour(model, o.page, o.index, o.colour, fresh_stamp(context)));
          },
          [&](const E::SetOpacity& o) {
            return annotated(
                annot::set_opacity(model, o.page, o.index, o.fill, o.text, fresh_stamp(context)));
          },
          [&](const E::SetBorderColour& o) {
            return annotated(
                annot::set_border_colour(model, o.page, o.index, o.colour, fresh_stamp(context)));
          },
          [&](const E::SetBorderShape& o) {
            return annotated(annot::set_border_shape(model, o.page, o.index, o.shape, fresh_stamp(context)));
          },
          // ---- Links ----
          [&](const E::AddLink& o) {
            return annotated(annot::links::add_link(model, o.page, o.rect, o.target, o.style));
          },
          [&](const E::EditLink& o) {
            return annotated(annot::links::edit_link(model, o.page, o.index, o.rect, o.target, o.style));
          },
          [&](const E::DeleteLink& o) {
            return annotated(annot::links::delete_link(model, o.page, o.index));
          },
          [&](const E::RemoveAllLinks& o) -> std::expected<void, Error> {
            std::optional<std::span<const std::uint64_t>> pages;
            if (o.pages) pages = *o.pages;
            auto removed = annot::links::remove_links(model, pages);
            if (!removed) return annotated(std::move(removed));
            if (*removed == 0)
              return std::unexpected(Error::wrapped(Error::Kind::Edit, "there are no links to remove"));
            return {};
          },
          [&](const E::CreateUrlLinks& o) -> std::expected<void, Error> {
            std::vector<annot::links::UrlLinks> items;
            items.reserve(o.addresses.size());
            for (const view::WebAddress& address : o.addresses)
              items.push_back({address.page, address.rects, address.text});
            auto created = annot::links::add_url_links(model, items, o.style);
            if (!created) return annotated(std::move(created));
            if (*created == 0)
              return std::unexpected(Error::wrapped(Error::Kind::Edit, "no web addresses were found"));
            return {};
          },
          // ---- Page marks ----
          [&](const E::ApplyHeaderFooter& o) -> std::expected<void, Error> {
            const std::vector<std::size_t> pages(o.pages.begin(), o.pages.end());
            auto applied = edit::apply::apply_header_footer(model, pages, o.spec, o.update, o.date);
            if (!applied) return std::unexpected(Error::wrapped(Error::Kind::Edit, applied.error().fmt()));
            return {};
          },
          [&](const E::ApplyWatermark& o) -> std::expected<void, Error> {
            edit::apply::WatermarkSpec spec = o.spec;
            if (auto picture = mark_picture(model, o.picture); !picture) {
              return std::unexpected(picture.error());
            } else if (*picture) {
              spec.picture = **picture;
            }
            const std::vector<std::size_t> pages(o.pages.begin(), o.pages.end());
            auto applied = edit::apply::apply_watermark(model, pages, spec, o.update);
            if (!applied) return std::unexpected(Error::wrapped(Error::Kind::Edit, applied.error().fmt()));
            return {};
          },
          [&](const E::ApplyBackground& o) -> std::expected<void, Error> {
            edit::apply::BackgroundSpec spec = o.spec;
            if (auto picture = mark_picture(model, o.picture); !picture) {
              return std::unexpected(picture.error());
            } else if (*picture) {
              spec.picture = **picture;
            }
            const std::vector<std::size_t> pages(o.pages.begin(), o.pages.end());
            auto applied = edit::apply::apply_background(model, pages, spec, o.update);
            if (!applied) return std::unexpected(Error::wrapped(Error::Kind::Edit, applied.error().fmt()));
            return {};
          },
          [&](const E::ImageOperation& o) { return apply_image_op(model, o.page, o.image, o.op); },
          [&](const E::EditLine& o) -> std::expected<void, Error> {
            // The name of a stand-in font is not kept: the edit is made.
            auto edited = edit::edit_line(model, o.page, o.line, o.text);
            if (!edited) return std::unexpected(Error::wrapped(Error::Kind::Edit, edited.error().fmt()));
            return {};
          },
          [&](const E::EditParagraph& o) -> std::expected<void, Error> {
            // The name of a stand-in font is not kept: the edit is made.
            auto edited = edit::edit_paragraph(model, o.page, o.paragraph, o.text, o.request);
            if (!edited) return std::unexpected(Error::wrapped(Error::Kind::Edit, edited.error().fmt()));
            return {};
          },
          [&](const E::ReplaceScannedImages& o) -> std::expected<void, Error> {
            return scan::replace_scanned_images(model, o.replacements);
          },
          [&](const E::WriteTextLayer& o) -> std::expected<void, Error> {
            auto written = ocr::layer::write_text_layer(model, o.page, o.words, o.replace_existing);
            if (!written) return std::unexpected(Error::wrapped(Error::Kind::Edit, written.error().fmt()));
            return {};
          },
          [&](const E::LoadDocumentFont& o) -> std::expected<void, Error> {
            const cos::BytesView program = o.font ? o.font->view() : cos::BytesView{};
            auto loaded = edit::load_document_font(model, o.page, program);
            if (!loaded) return std::unexpected(Error::wrapped(Error::Kind::Edit, loaded.error().fmt()));
            return {};
          },
          [&](const E::MoveObjects& o) -> std::expected<void, Error> {
            auto moved = edit::move_objects(model, o.page, o.objects, o.dx, o.dy);
            if (!moved) return std::unexpected(Error::wrapped(Error::Kind::Edit, moved.error().fmt()));
            return {};
          },
          [&](const E::RemoveMarks& o) -> std::expected<void, Error> {
            // Removing backgrounds also switches the pages' own white
            // backdrops back on where that is still safe.
            std::vector<std::size_t> all(pages::list(model).size());
            std::iota(all.begin(), all.end(), std::size_t{0});
            auto removed = edit::apply::remove_marks(model, all, static_cast<edit::MarkKind>(o.kind));
            if (!removed) return std::unexpected(Error::wrapped(Error::Kind::Edit, removed.error().fmt()));
            if (*removed == 0) {
              return std::unexpected(Error::wrapped(Error::Kind::Edit, "there is nothing to remove"));
            }
            return {};
          },
          // ---- Added text boxes and pictures ----
          [&](const E::AddText& o) -> std::expected<void, Error> {
            auto added = edit::add_item_indexed(model, o.page, o.item);
            if (!added) return std::unexpected(Error::wrapped(Error::Kind::Edit, added.error().fmt()));
            return {};
          },
          [&](const E::AddImage& o) { return add_added_image(model, o); },
          [&](const E::UpdateAddedItem& o) -> std::expected<void, Error> {
            auto updated = edit::update_added_item(model, o.page, o.index, o.item);
            if (!updated) return std::unexpected(Error::wrapped(Error::Kind::Edit, updated.error().fmt()));
            return {};
          },
          [&](const E::DeleteAddedItem& o) -> std::expected<void, Error> {
            auto deleted = edit::delete_added_item(model, o.page, o.index);
            if (!deleted) return std::unexpected(Error::wrapped(Error::Kind::Edit, deleted.error().fmt()));
            return {};
          },
          [&](const E::ReplaceAddedImage& o) { return replace_added_image(model, o); },
          [&](const E::Paste& o) { return paste_added_item(model, o); },
          // ---- Measurements ----
          [&](const E::AddMeasurement& o) {
            measure::MeasurementRequest request = o.request;
            request.kind = static_cast<measure::MeasureKind>(o.kind);
            return measured(measure::create_measurement(model, request, fresh_stamp(context)));
          },
          [&](const E::SetMeasurementScale& o) {
            const auto& [x0, y0, x1, y1] = o.viewport;
            return measured(measure::add_viewport(model, o.page, x0, y0, x1, y1, o.name, o.scale));
          },
          // ---- Form order ----
          [&](const E::SetPageTabOrder& o) {
            return formed(vexa::forms::tab_order::set_page_tabs(model, o.pages, o.order));
          },
          [&](const E::MoveFieldInTabOrder& o) {
            return formed(vexa::forms::tab_order::move_field(model, o.name, !o.later));
          },
          [&](const E::SetCalculationOrder& o) -> std::expected<void, Error> {
            if (auto set = formed(vexa::forms::calc_order::set_order(model, o.names)); !set) return set;
            return recalculate_after_script_change(model, context);
          },
          // ---- Filling ----
          [&](const E::FillField& o) {
            // A value the field's format refuses may be a date typed in
            // another of its XFA date patterns: that date, rewritten into
            // the field's picture, is set instead. Any other refusal, or a
            // value no pattern rewrites, reports the first refusal.
            auto set = forms::set_values_with_scripts(context.form_facts.get(), o.name, model, o.value);
            if (set || set.error().kind() != vexa::forms::FormError::Kind::FormatRejected)
              return formed(std::move(set));
            const std::optional<std::string> date =
                forms::xfa_date_text(model, context.xfa_form.get(), o.name, o.value);
            if (!date) return formed(std::move(set));
            return formed(forms::set_values_with_scripts(context.form_facts.get(), o.name, model,
                                                         vexa::forms::value::Text{*date}));
          },
          [&](const E::ClearForm& o) {
            std::optional<std::span<const std::string>> names;
            if (o.names) names = std::span<const std::string>(*o.names);
            return formed(vexa::forms::reset_fields(model, names, script_host(context)));
          },
          [&](const E::ApplyScriptChanges& o) { return apply_script_changes(model, o, context); },
          [&](const E::RunFormScript& o) -> std::expected<void, Error> {
            if (!context.xfa_form) {
              return std::unexpected(Error::failed(std::string(scripts::msg::kNoScriptSession)));
            }
            if (auto ran = scripts::run_form_script(model, context, o.field, o.event); !ran)
              return std::unexpected(Error::failed(std::move(ran.error())));
            return {};
          },
          // ---- Deleting fields ----
          // The deleted fields' values must not survive in an earlier
          // revision of the file, so the document is saved whole.
          [&](const E::DeleteField& o) -> std::expected<void, Error> {
            if (auto done = formed(vexa::forms::author::delete_field(model, o.name)); !done) return done;
            model.needs_full_save = true;
            return {};
          },
          [&](const E::DeleteWidget& o) -> std::expected<void, Error> {
            if (auto done = formed(vexa::forms::author::delete_widget(model, o.name, o.widget)); !done)
              return done;
            model.needs_full_save = true;
            return {};
          },
          // ---- Form authoring ----
          [&](const E::AddField& o) {
            return formed(vexa::forms::author::add_field(model, o.page, o.rect, o.kind, o.name));
          },
          [&](const E::CopyFieldToPages& o) -> std::expected<void, Error> {
            auto placed = vexa::forms::author::place_widget_copies(model, o.name, o.pages);
            if (!placed) return formed(std::move(placed));
            if (*placed == 0) {
              return formed(std::expected<void, vexa::forms::FormError>(std::unexpected(
                  vexa::forms::FormError::invalid(vexa::forms::msg::already_on_those_pages(o.name)))));
            }
            return {};
          },
          // ---- Form properties and scripts ----
          [&](const E::SetFieldProperties& o) {
            return formed(vexa::forms::author::set_field_properties(model, o.name, o.changes, script_host(context)));
          },
          [&](const E::SetFieldImage& o) { return set_field_image(model, o, context); },
          [&](const E::SetFieldScript& o) -> std::expected<void, Error> {
            if (auto done = formed(vexa::forms::set_field_script(model, o.field, o.event, o.script)); !done) {
              return done;
            }
            return recalculate_after_script_change(model, context);
          },
          [&](const E::SetDocumentScript& o) {
            return formed(vexa::forms::set_document_script(model, o.name, o.script));
          },
          [&](const E::ConvertXfaToStatic&) { return forms::convert_xfa_to_static(model, context); },
          // ---- Flattening ----
          [&](const E::Flatten& o) { return flatten_form(model, o, context); },
          [&](const E::FlattenFillSign&) {
            return flattened(model, edit::flatten::CommentSelection::FillAndSign, false);
          },
          [&](const E::Batch& o) -> std::expected<void, Error> {
            // Values filled in together are set with one reading of the
            // form and one recalculation after the last of them.
            const bool fills = !o.ops.empty() && std::ranges::all_of(o.ops, [](const EditOp& inner) {
              return inner.is<E::FillField>();
            });
            if (fills) {
              std::vector<std::pair<std::string, vexa::forms::FieldValue>> entries;
              entries.reserve(o.ops.size());
              for (const EditOp& inner : o.ops) {
                const E::FillField& fill = *inner.as<E::FillField>();
                entries.emplace_back(fill.name, fill.value);
              }
              // The form the edit found serves while the model is unchanged.
              const vexa::forms::Form* current = nullptr;
              if (context.form && context.form_state) {
                const auto changed = model.changed_since(*context.form_state, 0);
                if (changed && changed->empty()) current = context.form.get();
              }
              return formed(vexa::forms::set_many_field_values(model, entries, script_host(context), current));
            }
            // Fields added together (a table of fields) are named with one
            // reading of the form and drawn after the last of them.
            const bool adds = !o.ops.empty() && std::ranges::all_of(o.ops, [](const EditOp& inner) {
              return inner.is<E::AddField>();
            });
            if (adds) {
              vexa::forms::author::FieldBatch batch(model);
              for (const EditOp& inner : o.ops) {
                const E::AddField& add = *inner.as<E::AddField>();
                auto added = batch.add(add.page, add.rect, add.kind, add.name);
                if (!added) return formed(std::move(added));
              }
              return formed(batch.finish());
            }
            // Properties of many fields are changed with one reading of the
            // form and, when a calculation changed, one recalculation.
            const bool properties = !o.ops.empty() && std::ranges::all_of(o.ops, [](const EditOp& inner) {
              return inner.is<E::SetFieldProperties>();
            });
            if (properties) {
              std::vector<std::pair<std::string, vexa::forms::author::FieldChanges>> changes;
              changes.reserve(o.ops.size());
              for (const EditOp& inner : o.ops) {
                const E::SetFieldProperties& change = *inner.as<E::SetFieldProperties>();
                changes.emplace_back(change.name, change.changes);
              }
              return formed(vexa::forms::author::set_many_field_properties(model, changes, script_host(context)));
            }
            for (const EditOp& inner : o.ops) {
              if (auto done = dispatch_edit(model, inner, context); !done) return done;
            }
            return {};
          },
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
          [&](const E::ApplyRedactions& o) { return apply_redactions(model, o.pages, context); },
          [&](const E::RemoveRedactionMarks&) { return remove_redaction_marks(model, context); },
          [&](const E::RemoveHiddenInformation& o) {
            return remove_hidden_information(model, o.categories, context);
          },
          [&](const E::SanitizeDocument&) { return sanitize_all(model, context); },
          [&](const auto&) { return not_available(op); },
      },
      op.kind);
}

}  // namespace vexa::engine
