// Comments on a 1,000-page document, ten a page, of four kinds in turn
// (notes, rectangles, highlights and lines): added through the document
// session as undoable AddComment edits, 10,000 written into an opened
// document's model as those edits write them, and the 10,000 listed as the
// views list them. The comments per second are the items per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "annot/create.hpp"
#include "annot/reading.hpp"
#include "cos/document.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "flat_pages.hpp"

namespace {

using namespace vexa;

constexpr std::size_t kPages = 1000;
constexpr std::size_t kCommentsPerPage = 10;
constexpr std::size_t kComments = kPages * kCommentsPerPage;

// A flat document of kPages US Letter pages, saved.
const cos::SharedBuffer& document_bytes() {
  static const cos::SharedBuffer bytes = [] {
    const cos::Document doc = bench::flat_pages_document(kPages);
    auto saved = cos::writer::save_full(doc, cos::SaveOptions{});
    if (!saved) std::abort();
    return cos::ByteBuffer::adopt(std::move(*saved));
  }();
  return bytes;
}

// The i-th comment: slot i % 10 of page i / 10, a row 70 points high.
annot::NewComment comment_of(std::size_t i) {
  const std::size_t slot = i % kCommentsPerPage;
  const double y = 720 - 70 * static_cast<double>(slot);
  annot::NewComment request;
  request.page = i / kCommentsPerPage;
  request.author = "Bench";
  request.contents = "Comment " + std::to_string(i + 1);
  request.colour = {0.9, 0.1, 0.1};
  switch (i % 4) {
    case 0:
      request.kind = annot::comment::StickyNote{annot::NoteIcon::Comment, annot::Point{72, y + 40}};
      break;
    case 1:
      request.kind = annot::comment::Rectangle{annot::Rect{100, y, 300, y + 50}};
      break;
    case 2: {
      const annot::Quad quad{annot::Point{100, y + 50}, annot::Point{400, y + 50}, annot::Point{100, y + 36},
                             annot::Point{400, y + 36}};
      request.kind = annot::comment::TextMarkup{0, {quad}};
      break;
    }
    default: {
      annot::comment::Line line;
      line.start = {100, y};
      line.end = {500, y + 50};
      request.kind = line;
      break;
    }
  }
  return request;
}

// The comments of a list other than the pop-ups of notes.
std::size_t without_popups(const std::vector<annot::CommentInfo>& list) {
  return static_cast<std::size_t>(
      std::ranges::count_if(list, [](const annot::CommentInfo& c) { return c.subtype != "Popup"; }));
}

std::optional<std::uint64_t> open_pages(engine::Session& session) {
  auto id = session.open_document("comments.pdf", std::nullopt, document_bytes());
  if (!id) return std::nullopt;
  return *id;
}

// Through the session: one undoable AddComment edit for each of the first
// N comments. Each edit refreshes the views from the model, whose saved
// update grows with every comment, so the time of an edit grows with the
// comments before it; N stays small enough for the run to stay short.
void BM_CommentsSessionAdd(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    engine::Session session;
    const auto id = open_pages(session);
    state.ResumeTiming();
    if (!id) {
      state.SkipWithError("the document did not open");
      break;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!session.apply_edit(*id, engine::EditOp::AddComment{comment_of(i)})) {
        state.SkipWithError("a comment was refused");
        break;
      }
    }
    if (without_popups(session.find(*id)->comments()) != count) state.SkipWithError("wrong comment count");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_CommentsSessionAdd)->Arg(100)->Arg(250)->Iterations(1)->Unit(benchmark::kMillisecond);

// The model of an opened document with all 10,000 comments, each added as
// an AddComment edit makes it (annot::create_comment), without the views'
// refresh after each.
cos::Document model_with_comments() {
  auto opened = cos::Document::open(document_bytes());
  if (!opened) std::abort();
  const annot::EditStamp stamp{"", "D:20261218120000Z"};
  for (std::size_t i = 0; i < kComments; ++i) {
    annot::EditStamp named = stamp;
    named.name = "bench-" + std::to_string(i);
    if (!annot::create_comment(*opened, comment_of(i), named)) std::abort();
  }
  return std::move(*opened);
}

// The model with 10,000 comments, built once: by BM_CommentsCreate when it
// runs, else on first use.
std::optional<cos::Document>& shared_model() {
  static std::optional<cos::Document> model;
  return model;
}

// All 10,000 comments written into the model of an opened document.
void BM_CommentsCreate(benchmark::State& state) {
  for (auto _ : state) {
    cos::Document model = model_with_comments();
    benchmark::DoNotOptimize(model);
    if (!shared_model()) shared_model() = std::move(model);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kComments));
}
BENCHMARK(BM_CommentsCreate)->Iterations(1)->Unit(benchmark::kMillisecond);

// The list of the views over the 10,000 comments: every comment's fields,
// dates in display form, reply links checked; on the model as built and
// on the model saved and opened again (objects parsed from the file).
void BM_CommentsList(benchmark::State& state) {
  if (!shared_model()) shared_model() = model_with_comments();
  static const cos::Document built = *shared_model();
  static const cos::Document reopened = [] {
    auto bytes = cos::writer::save_full(built, cos::SaveOptions{});
    if (!bytes) std::abort();
    auto opened = cos::Document::open(cos::ByteBuffer::adopt(std::move(*bytes)));
    if (!opened) std::abort();
    return std::move(*opened);
  }();
  const cos::Document& model = state.range(0) == 0 ? built : reopened;
  for (auto _ : state) {
    auto list = engine::OpenDocument::comment_list(model);
    if (without_popups(list) != kComments) state.SkipWithError("wrong comment count");
    benchmark::DoNotOptimize(list);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kComments));
}
BENCHMARK(BM_CommentsList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
