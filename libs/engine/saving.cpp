// Turning open documents into bytes: full rewrites, incremental updates of
// the file a document came from, the check that saved bytes open again,
// and the finishing of documents the engine builds from scratch. Nothing
// here touches the file system: callers write the bytes atomically.
#include "engine/saving.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "cos/generation_check.hpp"
#include "cos/parser.hpp"
#include "cos/save_writer.hpp"
#include "engine/session.hpp"
#include "forms/fields/read.hpp"
#include "forms/fields/values.hpp"
#include "forms/fields/widget_values.hpp"
#include "organize/page_list.hpp"
#include "pages/page_lookup.hpp"
#include "pages/page_tree.hpp"
#include "pages/tree_repair.hpp"
#include "xfa/data/write/passwords.hpp"
#include "xfa/model/packets.hpp"

namespace vexa::engine {

namespace {

// The renderer's page counts of the last files it counted whole, each kept
// while its bytes are alive: an update that leaves the page tree as it was
// is shown with the pages the renderer counted in the file it appends to.
class RendererCounts {
 public:
  static RendererCounts& shared() {
    static RendererCounts counts;
    return counts;
  }
  void note(const SharedFile& bytes, std::size_t count) {
    if (!bytes) return;
    std::lock_guard lock(mutex_);
    std::erase_if(counts_, [&](const Entry& entry) { return entry.bytes.expired() || entry.at == bytes.get(); });
    if (counts_.size() >= kKept) counts_.erase(counts_.begin());
    counts_.push_back({bytes, bytes.get(), count});
  }
  std::optional<std::size_t> of(const SharedFile& bytes) const {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : counts_) {
      if (entry.at == bytes.get() && entry.bytes.lock() == bytes) return entry.count;
    }
    return std::nullopt;
  }

 private:
  struct Entry {
    std::weak_ptr<const cos::ByteBuffer> bytes;
    const cos::ByteBuffer* at = nullptr;
    std::size_t count = 0;
  };
  static constexpr std::size_t kKept = 16;
  mutable std::mutex mutex_;
  std::vector<Entry> counts_;
};

// The renderer's page count of whole saved bytes, noted for the updates
// that follow.
std::expected<std::size_t, render::OpenError> count_shown_pages(const SharedFile& bytes) {
  auto shown = render::renderer_page_count(bytes);
  if (shown) RendererCounts::shared().note(bytes, *shown);
  return shown;
}

// The bytes of an incremental save of `model`: its file with the update
// appended, written after the file's bytes where they have room for it.
std::expected<SharedFile, Error> saved_bytes(const cos::Document& model, const cos::SaveOptions& options) {
  auto pieces = cos::writer::save_incremental_pieces(model, options);
  if (!pieces) return std::unexpected(Error::write_failed(pieces.error().fmt()));
  if (!pieces->head) return cos::ByteBuffer::adopt(std::move(pieces->tail));
  return cos::ByteBuffer::appended(pieces->head, pieces->tail);
}

cos::SaveOptions options_for_save(const std::function<std::int64_t()>& clock) {
  cos::SaveOptions options;
  options.mod_date = save_date(clock);
  options.object_streams = true;
  // An update leaves out the objects the edits made and then abandoned.
  options.prune_unreachable = true;
  return options;
}

// A reopen failure of a file that does not read as it should.
Error not_readable(std::string text) {
  return Error::reopen_failed(
      render::OpenError{render::OpenError::Kind::NotReadable, std::move(text)}.text());
}

// Why the renderer's count `shown` is not the `listed` pages of the walk of
// `document`: the file's page tree where the walk found it damaged (not
// repaired, as the walk stopped at a limit), else the renderer.
Error shown_pages_error(std::size_t shown, const cos::Document& document, std::size_t listed) {
  const std::shared_ptr<const pages::PageIndex> index = pages::page_index(document);
  if (index->faults.any()) {
    return not_readable(fmt::format(
        "the file's page tree is damaged ({}): other readers would show {} pages where it lists {}",
        fmt::join(pages::fault_warnings(index->faults, listed), "; "), shown, listed));
  }
  return not_readable(
      fmt::format("the renderer reads {} pages in the saved file, which lists {}", shown, listed));
}

// Checks saved bytes against the page count of the document they were
// written from. The renderer reading that count is enough; otherwise the
// object layer's count of the bytes tells whether the save lost or made
// pages, or whether the renderer reads the file's tree otherwise.
std::expected<void, Error> check_reopens(const SharedFile& bytes, std::size_t page_count) {
  // Whether the bytes open is the question, not what the opening warns of:
  // the objects' generations are not checked across the whole file again.
  auto reopened = [&] {
    const cos::GenerationsOnRead on_read;
    return cos::Document::open(bytes, cos::Document::kMaxDecodeLimit);
  }();
  if (!reopened) return std::unexpected(Error::reopen_failed(reopened.error().fmt()));
  auto shown = count_shown_pages(bytes);
  if (!shown) return std::unexpected(Error::reopen_failed(shown.error().text()));
  if (*shown == page_count) return {};
  const std::size_t listed = pages::page_count(*reopened);
  if (listed != page_count) {
    return std::unexpected(
        not_readable(fmt::format("the edit changed the page count from {} to {}", page_count, listed)));
  }
  return std::unexpected(shown_pages_error(*shown, *reopened, listed));
}

// Whether the object of the number that the document's index names reads
// where the index says: an object of the file has its header there, with
// its number and generation, and a readable value (so that no search of
// the file finds an earlier copy instead); one of an object stream reads
// from that stream. A free entry reads as nothing, which is sound.
bool object_reads(const cos::Document& document, std::uint32_t number) {
  const std::optional<cos::XrefEntry> entry = document.xref().lookup(number, document.source());
  if (!entry || entry->kind == cos::XrefEntry::kFree) return true;
  if (entry->kind == cos::XrefEntry::kInStream) {
    auto loaded = document.load_object(number);
    return loaded && *loaded && !(*loaded)->is_null();
  }
  const cos::parser::LengthResolver length = [&](cos::ObjectId id) -> std::optional<std::int64_t> {
    return document.get_object(id.number, id.generation)->as_integer();
  };
  // A file with bytes before its header may count its offsets from there.
  for (const std::uint64_t at : {entry->position, entry->position + document.header_offset}) {
    auto read = cos::parser::read_indirect_object(document.source(), nullptr, at, length);
    if (read && read->number == number && read->generation == entry->generation) return true;
    if (document.header_offset == 0) break;
  }
  return false;
}

// What reading back an update appended to the file the model was opened
// from tells: the bytes read back by what the update adds, with the page
// tree's nodes and the catalog as they were (TreeAsBefore) or not; the
// update does not read back (its error); or the bytes are for the whole
// check.
enum class UpdateCheck : std::uint8_t { TreeAsBefore, Reads, WholeCheck };

// Saved bytes that append one update to the file the model was opened from
// are read by what the update adds: they open with one cross-reference
// section more than the model's file, unrepaired and with no warning the
// model did not have; every object the new section names in use reads where
// it says; and the page tree, sound by its nodes' counts, counts
// `page_count` pages. The rest of the file is the one the model was read
// from. An update whose section or objects do not read is refused; bytes
// that pass the reading but not the count, or are no such update, go
// through the whole check, which tells what is wrong.
// `reopened` is left with the model the bytes were read into.
std::expected<UpdateCheck, Error> check_update(const cos::Document& model, const SharedFile& base,
                                               const SharedFile& bytes, std::size_t page_count,
                                               std::optional<cos::Document>& reopened) {
  reopened.reset();
  if (model.shared_source() != base || model.revisions().empty() || !appends_to(base, bytes))
    return UpdateCheck::WholeCheck;
  {
    // The generations of what the update added are checked; the rest of
    // the file is the model's, whose opening checked it.
    auto opened = cos::Document::open_update(bytes, model, cos::Document::kMaxDecodeLimit);
    if (!opened) return UpdateCheck::WholeCheck;
    reopened = std::move(*opened);
  }
  if (reopened->revisions().size() <= model.revisions().size()) {
    return std::unexpected(not_readable("the cross-reference data of the update appended to the file cannot be read"));
  }
  if (reopened->revisions().size() != model.revisions().size() + 1) return UpdateCheck::WholeCheck;
  // A generation the update's section disagrees on is told by the read of
  // its object below.
  const std::vector<std::string>& disagreements = reopened->generation_disagreements();
  for (const std::string& text : reopened->warnings()) {
    if (std::ranges::find(disagreements, text) != disagreements.end()) continue;
    if (std::find(model.warnings().begin(), model.warnings().end(), text) == model.warnings().end())
      return UpdateCheck::WholeCheck;
  }
  const std::vector<std::uint32_t> numbers = newest_section_numbers(*reopened);
  if (numbers.empty()) return UpdateCheck::WholeCheck;
  for (const std::uint32_t number : numbers) {
    if (!object_reads(*reopened, number)) {
      return std::unexpected(not_readable(fmt::format(
          "object {} of the update appended to the file cannot be read where its cross-reference entry "
          "places it",
          number)));
    }
  }
  bool carried = false;
  const std::optional<std::size_t> counted = pages::counted_pages_after(*reopened, model, numbers, &carried);
  if (counted && *counted == page_count) return carried ? UpdateCheck::TreeAsBefore : UpdateCheck::Reads;
  return UpdateCheck::WholeCheck;
}

}  // namespace

bool appends_to(const SharedFile& before, const SharedFile& after) {
  if (!before || !after || after->size() <= before->size()) return false;
  // Bytes appended where the earlier ones end share them.
  if (before->data() == after->data()) return true;
  return std::equal(before->begin(), before->end(), after->begin());
}

std::vector<std::uint32_t> newest_section_numbers(const cos::Document& document) {
  std::vector<std::uint32_t> numbers;
  const cos::Xref::Sections* sections = document.xref().sections();
  if (sections == nullptr || sections->sections.empty()) return numbers;
  const cos::XrefSection& newest = sections->sections.front();
  newest.primary.object_numbers(numbers);
  if (newest.hybrid) newest.hybrid->object_numbers(numbers);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

std::optional<std::string> save_date(const std::function<std::int64_t()>& clock) {
  std::int64_t seconds = 0;
  if (clock) {
    seconds = clock();
  } else {
    seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
  }
  if (seconds < 0) return std::nullopt;
  return cos::pdf_date(seconds);
}

std::expected<SharedFile, Error> write_full(const cos::Document& model, const cos::SaveOptions& options) {
  auto prepared = prepare_for_save(model);
  if (!prepared) return std::unexpected(prepared.error());
  auto bytes = cos::writer::save_full(*prepared, options);
  if (!bytes) return std::unexpected(Error::write_failed(bytes.error().fmt()));
  return cos::ByteBuffer::make(std::move(*bytes));
}

std::expected<void, Error> check_shown_pages(const render::RenderBytes& bytes, const cos::Document& document,
                                             std::size_t listed) {
  auto shown = render::renderer_page_count(bytes);
  if (!shown) return std::unexpected(Error::reopen_failed(shown.error().text()));
  if (*shown == listed) return {};
  return std::unexpected(shown_pages_error(*shown, document, listed));
}

namespace {

// The pages the renderer reads in the view of the model; none when it cannot
// open them (an encrypted file is never reached here).
std::optional<std::size_t> shown_in_view(const cos::Document& model) {
  auto pieces = OpenDocument::view_pieces_of(model);
  if (!pieces) return std::nullopt;
  // A model as its file holds it is shown from the file's own bytes.
  const bool whole_file = *pieces == render::RenderBytes(model.shared_source());
  auto shown = whole_file ? count_shown_pages(model.shared_source()) : render::renderer_page_count(*pieces);
  if (!shown) return std::nullopt;
  return *shown;
}

}  // namespace

std::vector<std::string> agree_with_renderer(cos::Document& model) {
  // A tree sound by its nodes' counts lists as many pages as its root
  // counts; any other is walked.
  std::size_t listed = 0;
  if (const std::optional<std::size_t> counted = pages::counted_pages(model)) {
    listed = *counted;
  } else {
    const std::shared_ptr<const pages::PageIndex> index = pages::page_index(model);
    if (index->truncated) return {};
    listed = index->pages.size();
  }
  const std::optional<std::size_t> shown = shown_in_view(model);
  if (!shown || *shown == listed) return {};
  // A signed file is changed only by the edits asked for.
  if (OpenDocument::scan_signed(model)) return {};
  cos::Document rewritten = model;
  if (pages::rewrite_tree(rewritten).empty()) return {};
  const std::optional<std::size_t> now = shown_in_view(rewritten);
  if (now != listed) {
    return {fmt::format(
        "the renderer reads {} page(s) in the file, whose page tree lists {}, and still does with the tree "
        "written anew; pages past its count cannot be shown",
        *shown, listed)};
  }
  model = std::move(rewritten);
  return {fmt::format(
      "the renderer reads {} page(s) in the file, whose page tree lists {}: the catalog, the page tree and "
      "its pages were written anew, so that the next save holds them as every reader reads them",
      *shown, listed)};
}

namespace {

// Whether an update that writes the objects numbered `written` writes a
// field value that a separate widget of the field does not hold yet: a
// written dictionary with /V and /Kids, one kid of which holds no equal /V.
bool writes_a_value_for_widgets(const cos::Document& model, std::span<const std::uint32_t> written) {
  return std::ranges::any_of(written, [&](std::uint32_t number) {
    const cos::ObjectPtr object = model.get_object(number, model.overlay_generation(number));
    const cos::Dictionary* dict = object ? object->as_dictionary() : nullptr;
    const cos::Object* value = dict ? dict->get("V") : nullptr;
    const cos::Object* kids_value = dict ? dict->get("Kids") : nullptr;
    if (value == nullptr || kids_value == nullptr) return false;
    const cos::ObjectPtr kids = model.resolve(*kids_value);
    if (!kids || !kids->as_array()) return false;
    return std::ranges::any_of(*kids->as_array(), [&](const cos::Object& kid) {
      const cos::ObjectPtr held = model.resolve(kid);
      const cos::Dictionary* widget = held ? held->as_dictionary() : nullptr;
      if (widget == nullptr || widget->contains("T")) return false;
      const cos::Object* own = widget->get("V");
      return own == nullptr || !(*own == *value);
    });
  });
}

}  // namespace

std::expected<cos::Document, Error> prepare_for_save(const cos::Document& model,
                                                     std::optional<std::span<const std::uint32_t>> written,
                                                     const std::function<bool()>& is_signed) {
  // Every save is written from here. The fields' values go onto the field
  // objects and their separate widgets, drawn again from them, so that a
  // reader that looks for a value on the widget finds it; a signed file is
  // changed only by the edits asked for, and an update appended to the file
  // does this only when it writes a value that a widget does not hold yet.
  // Then the values of password fields are cleared in the copy that is
  // written (with their widgets redrawn), and so are the copies of them in
  // the XFA data, so no saved file holds them.
  if (!vexa::forms::has_acroform(model)) return model;
  cos::Document copy = model;
  bool changed = false;
  if ((!written || writes_a_value_for_widgets(model, *written)) && !(is_signed && is_signed())) {
    if (auto set = vexa::forms::set_widget_values(copy); !set)
      return std::unexpected(Error::write_failed(set.error().fmt()));
    changed = true;
  }
  auto cleared = written ? vexa::forms::clear_password_values(copy, *written)
                         : vexa::forms::clear_password_values(copy);
  if (!cleared) return std::unexpected(Error::wrapped(Error::Kind::Forms, cleared.error().fmt()));
  changed = changed || *cleared != 0;
  if (xfa::has_xfa(copy) && xfa::data::has_password_values(copy)) {
    if (auto data = xfa::data::clear_passwords(copy); !data)
      return std::unexpected(Error::write_failed(data.error().fmt()));
    changed = true;
  }
  if (!changed) return model;
  return copy;
}

std::expected<SharedFile, Error> serialize_document(const std::function<std::int64_t()>& clock,
                                                    const cos::Document& model) {
  return write_full(model, options_for_save(clock));
}

std::expected<SharedFile, Error> finish_document(const Session& session, const cos::Document& model) {
  auto bytes = serialize_document(session.clock, model);
  if (!bytes) return bytes;
  auto count = organize::page_count(model);
  if (!count) return std::unexpected(Error::wrapped(Error::Kind::Organize, count.error().fmt()));
  if (auto checked = check_reopens(*bytes, *count); !checked) return std::unexpected(checked.error());
  return bytes;
}

std::expected<SharedFile, Error> Session::document_bytes(std::uint64_t id) const {
  const OpenDocument* document = find(id);
  if (!document) return std::unexpected(Error::no_such_document());
  if (document->is_signed()) return std::unexpected(Error::signed_full_save());
  if (!document->object_model) {
    return std::unexpected(Error::not_editable(document->read_only_reason.value_or("")));
  }
  return write_full(*document->object_model, options_for_save(clock));
}

std::expected<SharedFile, Error> Session::save_incremental(std::uint64_t id) const {
  const OpenDocument* document = find(id);
  if (!document) return std::unexpected(Error::no_such_document());
  if (!document->object_model) return document->view_bytes();
  const cos::Document& model = *document->object_model;
  const SharedFile& base = document->saved_bytes;
  const bool on_saved = model.shared_source() == base;
  const bool has_sections = !model.revisions().empty();
  if (on_saved && model.overlay().empty() && (has_sections || document->is_signed())) return base;

  cos::SaveOptions options = options_for_save(clock);
  try {
    // An update appended to the file the model stands on writes the
    // objects of the overlay and nothing else.
    std::optional<std::vector<std::uint32_t>> written;
    if (on_saved && has_sections && !cos::writer::needs_full_save(model)) {
      written.emplace();
      written->reserve(model.overlay().size());
      for (const auto& [number, slot] : model.overlay()) written->push_back(number);
    }
    const auto is_signed = [document] { return document->is_signed(); };
    auto prepared = written ? prepare_for_save(model, std::span<const std::uint32_t>(*written), is_signed)
                            : prepare_for_save(model, std::nullopt, is_signed);
    if (!prepared) return std::unexpected(prepared.error());
    if (cos::writer::needs_full_save(*prepared) || on_saved || !has_sections) return saved_bytes(*prepared, options);
    // The model stands on other bytes than the file: bring its differences
    // into the file as it lies on disk and append them there.
    auto on_disk = cos::Document::open(base, cos::Document::kMaxDecodeLimit);
    if (!on_disk) return std::unexpected(Error::write_failed(on_disk.error().fmt()));
    if (auto diffed = on_disk->diff(*prepared); !diffed) {
      return std::unexpected(Error::write_failed(diffed.error().fmt()));
    }
    return saved_bytes(*on_disk, options);
  } catch (const std::exception& fault) {
    const std::string what = fault.what();
    return std::unexpected(Error::write_failed(what.empty() ? "unknown error" : what));
  } catch (...) {
    return std::unexpected(Error::write_failed("unknown error"));
  }
}

std::expected<void, Error> Session::verify_reopens(std::uint64_t id, const SharedFile& bytes) const {
  const OpenDocument* document = find(id);
  if (!document) return std::unexpected(Error::no_such_document());
  if (!document->object_model) return {};
  const std::size_t page_count = document->page_count();
  // An update of the file read as it is appended is checked by what it
  // adds, not by walking the whole file again.
  verified_update_.reset();
  std::optional<cos::Document> reopened;
  auto update = check_update(*document->object_model, document->saved_bytes, bytes, page_count, reopened);
  if (!update) return std::unexpected(update.error());
  // The renderer reads some files otherwise than the object layer (an
  // object stream that holds itself, say): it must find the pages too.
  if (*update != UpdateCheck::WholeCheck) {
    // An update that leaves the catalog and every node of the tree as they
    // were, its pages pages still, leaves the renderer the pages it counted
    // in the file the update appends to.
    std::optional<std::size_t> shown;
    if (*update == UpdateCheck::TreeAsBefore) shown = RendererCounts::shared().of(document->saved_bytes);
    if (shown == page_count) {
      RendererCounts::shared().note(bytes, page_count);
    } else if (auto counted = count_shown_pages(bytes)) {
      shown = *counted;
    }
    if (shown == page_count) {
      // The commit of these bytes takes the model as it was read here.
      verified_update_ = VerifiedUpdate{id, bytes, std::move(*reopened)};
      return {};
    }
  }
  return check_reopens(bytes, page_count);
}

}  // namespace vexa::engine
