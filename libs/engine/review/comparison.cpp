/*
 * Compares two open documents by their words or by their rendered pixels, and turns word
 * differences into a report PDF or into comments on the newer document. The text path renders each
 * page for its text, groups the glyphs into runs, joins broken words and diffs the two word lists.
 * A page with damaged content is read from a mended copy where one can be made, and is still
 * listed as unreadable, so that a caller can show both the words found and the doubt about them.
 * The pixel path renders the pages itself and shares only the document lookup and renderer set-up
 * with the text path.
 */
#include "engine/review/comparison.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "annot/create.hpp"
#include "content/content.hpp"
#include "cos/save_writer.hpp"
#include "cos/stream_data.hpp"
#include "create/create.hpp"
#include "engine/edit_op.hpp"
#include "engine/forms/form_detect.hpp"
#include "engine/review/broken_words.hpp"
#include "engine/saving.hpp"
#include "fonts/strings.hpp"
#include "pages/page_tree.hpp"
#include "render/session.hpp"

namespace vexa::engine::review {

namespace {

// The report's pages: US Letter, 11-point type.
constexpr double kReportWidth = 612;
constexpr double kReportHeight = 792;
constexpr double kReportFontSize = 11;

std::expected<const OpenDocument*, Error> find_document(const Session& session, std::uint64_t id) {
  const OpenDocument* document = session.find(id);
  if (!document) return std::unexpected(Error::no_such_document());
  return document;
}

std::expected<render::RenderSession, Error> render_session_of(const OpenDocument& document) {
  auto bytes = document.render_pieces();
  if (!bytes) return std::unexpected(bytes.error());
  return render::RenderSession(*bytes, document.render_source);
}

// Page indices are 0-based and shown 1-based: {0, 4} gives "1, 5".
std::string pages_text(const std::vector<std::uint64_t>& pages) {
  std::string text;
  for (const std::uint64_t page : pages) text += fmt::format("{}{}", text.empty() ? "" : ", ", page + 1);
  return text;
}

annot::Rgb change_colour(compare::ChangeKind kind) {
  switch (kind) {
    case compare::ChangeKind::Inserted: return annot::Rgb{0.2, 0.75, 0.3};
    case compare::ChangeKind::Deleted: return annot::Rgb{0.9, 0.25, 0.25};
    case compare::ChangeKind::Replaced: return annot::Rgb{0.2, 0.45, 0.95};
  }
  // The switch has no default, so a compiler can warn of a kind left without a case; a value that
  // matches none gets the colour of Replaced.
  return annot::Rgb{0.2, 0.45, 0.95};
}

std::string change_contents(const compare::Change& change) {
  switch (change.kind) {
    case compare::ChangeKind::Inserted: return fmt::format("Inserted: \"{}\"", change.new_side.text);
    case compare::ChangeKind::Deleted: return fmt::format("Deleted: \"{}\"", change.old_side.text);
    case compare::ChangeKind::Replaced:
      return fmt::format("Replaced: \"{}\" with \"{}\"", change.old_side.text, change.new_side.text);
  }
  return {};
}

// The streams of a page's /Contents that do not decode whole: a filter that
// is unknown, or data that it finds corrupt (which readers decode up to the
// damage). The renderer stops reading a page's content at such a stream,
// so that whatever the page draws after it is not read.
std::vector<cos::ObjectId> damaged_streams(const cos::Document& model, const cos::Object& contents,
                                           cos::StreamBudget& budget) {
  std::vector<cos::ObjectId> damaged;
  const cos::Decoder strict = &cos::Stream::decode_budgeted_strict;
  const auto check = [&](const cos::Object& item) {
    // The id is taken before resolving, because the resolved value no longer tells which object it
    // came from.
    const std::optional<cos::ObjectId> id = item.as_reference();
    const cos::ObjectPtr value = model.resolve(item);
    const cos::Stream* stream = value ? value->as_stream() : nullptr;
    // A missing object or one that is no stream does not count as damage; only a stream that the
    // strict decoder gives no bytes for is listed.
    if (stream == nullptr || cos::stream_bytes(budget, *stream, cos::kNoCap, strict)) return;
    // A damaged stream given directly cannot be mended; it counts all the same.
    damaged.push_back(id.value_or(cos::ObjectId{}));
  };
  const cos::ObjectPtr value = model.resolve(contents);
  if (const cos::Array* items = value ? value->as_array() : nullptr) {
    for (const cos::Object& item : *items) check(item);
  } else {
    // Passes the unresolved object, so that a reference keeps its id; with `value` the stream
    // could not be replaced later.
    check(contents);
  }
  return damaged;
}

// Per page, the content streams that do not decode whole; empty for a
// document without an object model.
std::vector<std::vector<cos::ObjectId>> damaged_content(const OpenDocument& document) {
  std::vector<std::vector<cos::ObjectId>> damaged;
  if (!document.object_model) return damaged;
  const cos::Document& model = *document.object_model;
  for (const pages::PageEntry& page : pages::list(model)) {
    const cos::Object* contents = page.dictionary.get("Contents");
    // Each page's streams may decode to the whole allowance.
    cos::StreamBudget budget(kMaxComparedContentBytes);
    // A page without /Contents gets an empty entry too, because document_words finds a page's
    // entry by its index.
    damaged.push_back(contents ? damaged_streams(model, *contents, budget) : std::vector<cos::ObjectId>{});
  }
  return damaged;
}

// A renderer of the document in which each damaged content stream is
// replaced by the operations that can be read of what it decodes to
// before the damage (none when it decodes to nothing), so that the words
// its page draws around it are read. None when there is nothing to mend
// or the mended copy cannot be written.
std::optional<render::RenderSession> mended_renderer(const OpenDocument& document,
                                                     const std::vector<std::vector<cos::ObjectId>>& damaged) {
  if (!document.object_model) return std::nullopt;
  // The streams are replaced in a copy, so the open document's model stays as it is.
  cos::Document copy = *document.object_model;
  bool mended = false;
  for (const std::vector<cos::ObjectId>& streams : damaged) {
    for (const cos::ObjectId& id : streams) {
      // Number 0 stands for a damaged stream without an object of its own, as damaged_streams
      // lists it; there is nothing to replace by number.
      if (id.number == 0) continue;
      const cos::ObjectPtr value = copy.resolve(cos::Object::reference(id));
      const cos::Stream* stream = value ? value->as_stream() : nullptr;
      if (stream == nullptr) continue;
      cos::Bytes readable;
      // Unlike the strict check, this decoding also gives the bytes before the damage. If it gives
      // none, `readable` stays empty and an empty stream takes the place of the damaged one, which
      // lets the renderer go on to the page's next stream.
      if (auto decoded = stream->decode(kMaxComparedContentBytes)) {
        readable = content::encode(content::parse(cos::BytesView(decoded->data(), decoded->size())).operations);
      }
      // The new stream keeps the object's number and generation, so the page's references still
      // reach it. Its dictionary starts empty because the bytes are now plain: the old /Filter
      // would make a reader decode them again.
      copy.set_object(id.number, id.generation, cos::Object::stream(cos::Stream::create({}, std::move(readable))));
      mended = true;
    }
  }
  if (!mended) return std::nullopt;
  cos::SaveOptions options;
  options.object_streams = true;
  copy.needs_full_save = false;
  auto pieces = cos::writer::save_incremental_pieces(copy, options);
  if (!pieces) return std::nullopt;
  SharedFile tail = cos::ByteBuffer::adopt(std::move(pieces->tail));
  render::RenderBytes bytes = pieces->head ? render::RenderBytes(std::move(pieces->head), std::move(tail))
                                           : render::RenderBytes(std::move(tail));
  return render::RenderSession(std::move(bytes), document.render_source);
}

// A page's words: its runs, each word that a hyphen broke at the end of a
// line joined with its rest at the start of the next line of its column
// (without the hyphen), so that a paragraph whose lines break elsewhere in
// one version keeps its words in both.
void append_page_words(std::vector<TextRun> runs, std::uint64_t page, std::vector<compare::Word>& words) {
  const std::size_t count = runs.size();
  const std::vector<std::size_t> rest_of = hyphen_rests(runs);
  std::vector<bool> taken(count, false);
  // A rest may come before its first piece in the run order, so all rests are marked before any
  // word is written. Marking them in the loop below would let such a rest out as a word of its own
  // as well.
  for (const std::size_t rest : rest_of) {
    if (rest != kNoRest) taken[rest] = true;
  }
  for (std::size_t n = 0; n < count; ++n) {
    if (taken[n]) continue;
    TextRun& run = runs[n];
    // Moving the text out is possible because a run is written at most once, and a rest, read
    // below through its first piece, is skipped here and so still has its text.
    compare::Word word{std::move(run.text), page, compare::Box{run.rect[0], run.rect[1], run.rect[2], run.rect[3]}};
    if (rest_of[n] != kNoRest) {
      const TextRun& rest = runs[rest_of[n]];
      // hyphen_rests gives a rest only to a run that ends in '-', so the text is not empty and the
      // byte removed is the hyphen: "exam-" and "ple" become "example".
      word.text.pop_back();
      word.text += rest.text;
      // The rest keeps a box of its own, since one box around both pieces would also cover other
      // words of the two lines.
      word.continued = compare::Box{rest.rect[0], rest.rect[1], rest.rect[2], rest.rect[3]};
    }
    words.push_back(std::move(word));
  }
}

}  // namespace

// Gives the words in page order. `unreadable` may be null; pages are only appended to it. A page
// listed there may still have given words, when its content was damaged but partly read.
std::vector<compare::Word> document_words(const OpenDocument& document, std::vector<std::uint64_t>* unreadable) {
  std::vector<compare::Word> words;
  const std::vector<render::PageInfo>& pages = document.pages();
  auto renderer = render_session_of(document);
  if (!renderer) {
    if (unreadable) {
      for (std::uint64_t page = 0; page < pages.size(); ++page) unreadable->push_back(page);
    }
    return words;
  }
  const std::vector<std::vector<cos::ObjectId>> damaged = damaged_content(document);
  std::optional<render::RenderSession> mended;
  // The mended copy covers the whole document and is tried once, at the first damaged page, even
  // if it fails. A document without damage never pays for it.
  bool mending_tried = false;
  for (std::uint64_t page = 0; page < pages.size(); ++page) {
    const bool damaged_page = page < damaged.size() && !damaged[page].empty();
    // The words of a page whose content is damaged are read from the
    // mended copy, and the page is named.
    if (damaged_page && !mending_tried) {
      mended = mended_renderer(document, damaged);
      mending_tried = true;
    }
    // Without a mended copy, a damaged page falls back to the ordinary renderer and gives the
    // words before the damage.
    render::RenderSession& reader = damaged_page && mended ? *mended : *renderer;
    render::PageRequest request;
    request.page = page;
    request.with_text = true;
    request.text_only = true;
    const render::PageResult rendered = reader.render(request);
    if (rendered.failed() || !rendered.text) {
      if (unreadable) unreadable->push_back(page);
      continue;
    }
    // Reached only when the page gave text, so a damaged page that also failed to render is not
    // listed twice.
    if (unreadable && damaged_page) unreadable->push_back(page);
    append_page_words(group_boxes(*rendered.text, pages[page]), page, words);
  }
  return words;
}

// Only an unknown document is an error. A page that can't be read just leaves its words out, and
// the other version's words may then show up as inserted or deleted; `unreadable` lets the caller
// explain that.
std::expected<compare::Comparison, Error> compare_texts(const Session& session, std::uint64_t older,
                                                        std::uint64_t newer, UnreadablePages* unreadable) {
  auto old_document = find_document(session, older);
  if (!old_document) return std::unexpected(old_document.error());
  auto new_document = find_document(session, newer);
  if (!new_document) return std::unexpected(new_document.error());
  const std::vector<compare::Word> old_words = document_words(**old_document, unreadable ? &unreadable->older : nullptr);
  const std::vector<compare::Word> new_words = document_words(**new_document, unreadable ? &unreadable->newer : nullptr);
  return compare::diff_pages(old_words, new_words);
}

std::expected<compare::Comparison, Error> compare_texts_on_pages(const Session& session, std::uint64_t older,
                                                                 std::uint64_t newer,
                                                                 std::span<const std::uint64_t> pages,
                                                                 UnreadablePages* unreadable) {
  auto comparison = compare_texts(session, older, newer, unreadable);
  if (!comparison || pages.empty()) return comparison;
  // The whole documents are compared first and the changes filtered afterwards, so words that
  // merely moved to another page are still matched. The pages are 0-based indices in the newer
  // document: a change that runs from 2 to 4 is kept for page 3. An empty list keeps every change.
  std::erase_if(comparison->changes, [&](const compare::Change& change) {
    return std::none_of(pages.begin(), pages.end(), [&](std::uint64_t p) {
      return change.new_side.first_page <= p && p <= change.new_side.last_page;
    });
  });
  return comparison;
}

// Takes a point of the page as displayed, `a` from the left and `b` from the top as fractions of
// its size, to user space with y up. At rotation 90 the display's left-to-right runs up the
// unrotated page, so `a` drives y and `b` drives x: for a box from (0, 0) to (612, 792), the
// fractions (0, 0) give (0, 0) and (1, 0) give (0, 792).
std::array<float, 2> display_fraction_to_user(const render::PageInfo& page, float a, float b) {
  const float w = page.x1 - page.x0;
  const float h = page.y1 - page.y0;
  switch (page.rotation) {
    case 90: return {page.x0 + b * w, page.y0 + a * h};
    case 180: return {page.x1 - a * w, page.y0 + b * h};
    case 270: return {page.x1 - b * w, page.y1 - a * h};
    default: return {page.x0 + a * w, page.y1 - b * h};
  }
}

std::expected<std::vector<VisualChange>, Error> compare_documents(const Session& session, std::uint64_t older,
                                                                  std::uint64_t newer, float dpi,
                                                                  std::vector<std::uint64_t>* pages_unreadable) {
  auto old_document = find_document(session, older);
  if (!old_document) return std::unexpected(old_document.error());
  auto new_document = find_document(session, newer);
  if (!new_document) return std::unexpected(new_document.error());
  // Pages are paired by index, so pages that only the longer document has give neither a change
  // nor an unreadable entry.
  const std::size_t count = std::min((*old_document)->page_count(), (*new_document)->page_count());
  std::vector<VisualChange> changes;
  auto old_renderer = render_session_of(**old_document);
  auto new_renderer = render_session_of(**new_document);
  if (!old_renderer || !new_renderer) {
    if (pages_unreadable) {
      for (std::uint64_t page = 0; page < count; ++page) pages_unreadable->push_back(page);
    }
    return changes;
  }
  // std::clamp can't order a NaN, so a dpi that is not finite becomes the minimum first. User
  // space has 72 units to the inch: a clamped value of 144 gives a scale of 2.
  const float scale = std::clamp(std::isfinite(dpi) ? dpi : kMinCompareDpi, kMinCompareDpi, kMaxCompareDpi) / 72.0f;
  const std::vector<render::PageInfo>& infos = (*new_document)->pages();
  for (std::uint64_t page = 0; page < count; ++page) {
    render::PageRequest request;
    request.page = page;
    request.scale = scale;
    const render::PageResult old_page = old_renderer->render(request);
    const render::PageResult new_page = new_renderer->render(request);
    if (old_page.failed() || new_page.failed() || !old_page.raster || !new_page.raster) {
      if (pages_unreadable) pages_unreadable->push_back(page);
      continue;
    }
    // The newer page is the first raster, and its size and page box alone place the regions below.
    const render::Raster& a = *new_page.raster;
    const render::Raster& b = *old_page.raster;
    const auto regions = compare::visual_diff(compare::Raster{a.pixels, a.width, a.height},
                                              compare::Raster{b.pixels, b.width, b.height}, kVisualThreshold);
    const render::PageInfo& info = infos[page];
    const float width = std::max(info.width, 0.001f);
    const float height = std::max(info.height, 0.001f);
    // Pixels per page unit, measured from the raster, as its width is a whole number of pixels. A
    // raster 1224 wide for a page 612 wide gives 2, so pixel 306 lies at 306 / 2 / 612 = 0.25 of
    // the width.
    const float s = static_cast<float>(a.width) / width;
    for (const compare::VisualRegion& region : regions) {
      const auto corner = [&](std::uint32_t px, std::uint32_t py) {
        return display_fraction_to_user(info, static_cast<float>(px) / s / width, static_cast<float>(py) / s / height);
      };
      const auto p = corner(region.x0, region.y0);
      const auto q = corner(region.x1, region.y1);
      // Turning y over and undoing the rotation can swap the corners, so the bounds are ordered
      // again: on an unrotated page the region's top corner has the larger y.
      changes.push_back(VisualChange{page, std::min(p[0], q[0]), std::min(p[1], q[1]), std::max(p[0], q[0]),
                                     std::max(p[1], q[1])});
    }
  }
  return changes;
}

std::expected<SharedFile, Error> compare_report(const Session& session, std::uint64_t older, std::uint64_t newer,
                                                std::span<const std::uint64_t> pages) {
  // Covers both documents in full even when `pages` narrows the changes, because all pages are
  // read before the filter.
  UnreadablePages unreadable;
  auto comparison = compare_texts_on_pages(session, older, newer, pages, &unreadable);
  if (!comparison) return std::unexpected(comparison.error());
  const OpenDocument* old_document = session.find(older);
  const OpenDocument* new_document = session.find(newer);
  std::string text = compare::report(comparison->changes, old_document ? old_document->display_name : "",
                                     new_document ? new_document->display_name : "");
  // Pages whose text could not be read are named, so that the report never
  // passes over them as if they were equal.
  if (!unreadable.older.empty()) {
    text += fmt::format("\nOld pages whose text couldn't be read: {}\n", pages_text(unreadable.older));
  }
  if (!unreadable.newer.empty()) {
    text += fmt::format("\nNew pages whose text couldn't be read: {}\n", pages_text(unreadable.newer));
  }
  auto made = create::text_to_pdf("Compare Report", text, kReportWidth, kReportHeight, kReportFontSize);
  if (!made) return std::unexpected(Error::create(made.error().fmt()));
  return finish_document(session, made->first);
}

std::expected<std::uint64_t, Error> mark_differences(Session& session, std::uint64_t older, std::uint64_t newer,
                                                     std::span<const std::uint64_t> pages) {
  auto comparison = compare_texts_on_pages(session, older, newer, pages);
  if (!comparison) return std::unexpected(comparison.error());
  std::vector<EditOp> ops;
  for (const compare::Change& change : comparison->changes) {
    annot::NewComment request;
    request.contents = change_contents(change);
    request.colour = change_colour(change.kind);
    request.author = "Compare";
    // Marks go only into the newer document, so page, boxes and anchor all come from the change's
    // new side.
    request.page = change.new_side.first_page;
    if (!change.new_side.rects.empty()) {
      annot::comment::TextMarkup markup;
      for (const compare::Box& r : change.new_side.rects) {
        // The corners go top left, top right, bottom left, bottom right, the order PDF readers
        // commonly expect of /QuadPoints; a walk around the box would cross the quad's sides.
        markup.quads.push_back(annot::Quad{annot::Point{r.x0, r.y1}, annot::Point{r.x1, r.y1},
                                           annot::Point{r.x0, r.y0}, annot::Point{r.x1, r.y0}});
      }
      request.kind = std::move(markup);
    } else if (change.new_side.anchor) {
      // With no words on the new side to mark, as after a deletion, a note at the anchor's top
      // left shows the place instead.
      request.kind = annot::comment::StickyNote{annot::NoteIcon::Note,
                                                annot::Point{change.new_side.anchor->x0, change.new_side.anchor->y1}};
    } else {
      // A change without boxes or an anchor has no place in the newer document; it is left out of
      // the returned count too.
      continue;
    }
    ops.emplace_back(EditOp::AddComment{std::move(request)});
  }
  // No marks is a result of 0 and not an error, and the document gets no empty edit.
  if (ops.empty()) return 0;
  // Counted before the list is moved into the batch, after which its size can't be relied on.
  const std::uint64_t count = ops.size();
  if (auto applied = session.apply_edit(newer, EditOp::Batch{"Mark differences", std::move(ops)}); !applied) {
    return std::unexpected(applied.error());
  }
  return count;
}

}  // namespace vexa::engine::review
