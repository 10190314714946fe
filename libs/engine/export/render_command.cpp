#include "engine/export/render_command.hpp"

#include "annot/pages.hpp"
#include "cos/error.hpp"
#include "cos/save_writer.hpp"
#include "forms/fields/read.hpp"
#include "pages/page_lookup.hpp"
#include "pages/page_tree.hpp"
#include "render/document.hpp"

namespace vexa::engine {

namespace {

// Whether an annotation of the page may need an appearance drawn: one
// without a normal appearance (pop-ups and links aside), or a field widget
// of a form that asks viewers to redraw its fields.
bool page_needs_drawing(const cos::Document& model, std::uint64_t page) {
  // Found by the tree's counts where they are sound, else by the walk.
  std::optional<pages::CountedPage> counted = pages::counted_page(model, page);
  const std::optional<pages::PageEntry> entry =
      counted ? std::move(counted->page) : pages::entry_at(model, page);
  if (!entry) return false;
  const cos::Object* annots_entry = entry->dictionary.get("Annots");
  if (!annots_entry) return false;
  const cos::ObjectPtr annots = model.resolve(*annots_entry);
  const cos::Array* items = annots ? annots->as_array() : nullptr;
  if (!items || items->empty()) return false;
  const bool redraw_fields = vexa::forms::need_appearances(model);
  for (const cos::Object& item : *items) {
    const cos::ObjectPtr entry = model.resolve(item);
    const cos::Dictionary* dict = annot::dictionary_of(entry.get());
    if (!dict) continue;
    const std::optional<std::string_view> subtype = dict->get_name("Subtype");
    if (subtype == "Popup" || subtype == "Link") continue;
    if (subtype == "Widget" && redraw_fields) return true;
    const cos::Object* ap_entry = dict->get("AP");
    if (!ap_entry) return true;
    const cos::ObjectPtr ap = model.resolve(*ap_entry);
    const cos::Dictionary* ap_dict = annot::dictionary_of(ap.get());
    if (!ap_dict || !ap_dict->get("N")) return true;
    // A check box or radio button whose state has no appearance of its own.
    const cos::ObjectPtr normal = model.resolve(*ap_dict->get("N"));
    if (subtype == "Widget" && normal && normal->as_dictionary()) {
      const std::optional<std::string_view> state = dict->get_name("AS");
      if (state && *state != "Off" && !normal->as_dictionary()->contains(*state)) return true;
    }
  }
  return false;
}

// The field appearances the form lacks drawn over `drawn` (the model when
// none). `form` is the model's form, when the caller read it: it serves
// only where no comment was drawn, the fields then being the model's.
std::optional<cos::Document> with_field_appearances(const cos::Document& model, std::optional<cos::Document> drawn,
                                                    const vexa::forms::Form* form,
                                                    vexa::forms::appearance::AppearanceCache& field_cache) {
  const cos::Document& base = drawn ? *drawn : model;
  if (vexa::forms::has_acroform(base)) {
    std::optional<cos::Document> fields =
        form && !drawn ? vexa::forms::appearance::draw_missing(base, *form, field_cache)
                       : vexa::forms::appearance::draw_missing(base, field_cache);
    if (fields) drawn = std::move(fields);
  }
  return drawn;
}

}  // namespace

std::optional<cos::Document> with_missing_appearances(const cos::Document& model,
                                                      annot::AppearanceCache& comment_cache,
                                                      vexa::forms::appearance::AppearanceCache& field_cache) {
  return with_field_appearances(model, annot::draw_missing_appearances(model, comment_cache), nullptr,
                                field_cache);
}

std::optional<cos::Document> with_missing_appearances(const cos::Document& model,
                                                      std::span<const cos::ObjectId> comment_candidates,
                                                      annot::AppearanceCache& comment_cache,
                                                      vexa::forms::appearance::AppearanceCache& field_cache) {
  return with_missing_appearances(model, comment_candidates, nullptr, comment_cache, field_cache);
}

std::optional<cos::Document> with_missing_appearances(const cos::Document& model,
                                                      std::span<const cos::ObjectId> comment_candidates,
                                                      const vexa::forms::Form* form,
                                                      annot::AppearanceCache& comment_cache,
                                                      vexa::forms::appearance::AppearanceCache& field_cache) {
  return with_field_appearances(model, annot::draw_candidate_appearances(model, comment_candidates, comment_cache),
                                form, field_cache);
}

std::expected<render::SharedFile, std::string> cli_render_page(render::SharedFile bytes,
                                                               std::optional<std::uint64_t> page,
                                                               const cos::Document* opened) {
  if (!bytes) return bytes;
  std::optional<cos::Document> own;
  if (opened == nullptr) {
    auto model = cos::Document::open(bytes);
    if (!model) {
      // The object layer's verdict on encryption is every command's.
      if (model.error().kind == cos::ErrorKind::Encrypted) return std::unexpected(render::kEncryptedMessage);
      return bytes;
    }
    own = std::move(*model);
    opened = &*own;
  }
  const cos::Document* model = opened;
  cos::SaveOptions options;  // no modification date: the copy is for display only
  options.object_streams = true;
  // A file the renderer would read otherwise than the object layer (its
  // cross-reference chain loops, its /Encrypt names a stream) is drawn as
  // the full save writes it.
  if (model->needs_full_save) {
    annot::AppearanceCache comment_cache;
    vexa::forms::appearance::AppearanceCache field_cache;
    std::optional<cos::Document> drawn = with_missing_appearances(*model, comment_cache, field_cache);
    auto written = cos::writer::save_full(drawn ? *drawn : *model, options);
    if (!written) return bytes;
    return cos::ByteBuffer::adopt(std::move(*written));
  }
  if (page && !page_needs_drawing(*model, *page)) return bytes;
  annot::AppearanceCache comment_cache;
  vexa::forms::appearance::AppearanceCache field_cache;
  std::optional<cos::Document> drawn = with_missing_appearances(*model, comment_cache, field_cache);
  if (!drawn) return bytes;
  drawn->needs_full_save = false;
  auto written = cos::writer::save_incremental(*drawn, options);
  if (!written) return bytes;
  return cos::ByteBuffer::adopt(std::move(*written));
}

}  // namespace vexa::engine
