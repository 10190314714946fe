// What the first read after an edit and the annotation and form edits cost
// as the document grows, through the tools the MCP server runs
// (automation::dispatch::call_tool on one session): each benchmark runs at
// 10 pages and at 10,000, so its two rows compare.
//
// - TextAfterRotate, RenderAfterRotate: page_rotate of page 5,000 (the last
//   page of the small file), then text_extract of page 1, or page_render of
//   page 1 at 36 dpi; only the read is timed.
// - TextAfterComment, RenderAfterComment, TextAfterFill, RenderAfterFill:
//   the same reads after a note added to page 1, or after a form_fill of
//   the field on page 1, on the file with links and a field.
// - FormFillWithLinks, CommentAddWithLinks: one form_fill of the form's
//   one text field, or one comment_add of a note on page 1 (200 of them, at
//   each size), on pages of which 49 in 100 carry a link annotation.
// - FillEveryField: one form_fill of every field of a form of N text
//   fields, fifty to a page (opened afresh for each run, not timed).
//
// The files are written as text (testing/pdf_builder.hpp): pages showing
// one line of Helvetica each, a flat page tree.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/dispatcher.hpp"
#include "engine/session.hpp"
#include "testing/pdf_builder.hpp"

namespace {

using namespace vexa;
using nlohmann::json;

// The pages of a file: page i shows "Page i" and, for 49 pages in 100 when
// `links` is set, carries a link to a web address; with `field`, page 1
// also carries the text field "name". Objects: catalog 1, page tree 2,
// font 3, then each page and its contents, then the links, the field and
// the form.
std::string pages_file(std::size_t count, bool links, bool field) {
  const auto linked = [&](std::size_t i) { return links && (i * 49) / 100 != ((i + 1) * 49) / 100; };
  std::vector<std::string> objects = {"", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  const std::size_t first_link = 4 + 2 * count;
  const std::size_t widget = first_link + (links ? count * 49 / 100 : 0);
  std::vector<std::string> extra;
  std::string kids;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t page = objects.size() + 1;
    std::string annots;
    if (linked(i)) {
      annots += fmt::format("{} 0 R ", first_link + extra.size());
      extra.push_back(fmt::format(
          "<< /Type /Annot /Subtype /Link /Rect [72 72 200 90] /Border [0 0 0] "
          "/A << /S /URI /URI (https://example.com/{}) >> >>",
          i));
    }
    if (field && i == 0) annots += fmt::format("{} 0 R ", widget);
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents {} 0 R{} >>",
        page + 1, annots.empty() ? "" : fmt::format(" /Annots [{}]", annots)));
    objects.push_back(testing::stream(fmt::format("BT /F1 12 Tf 72 720 Td (Page {}) Tj ET", i + 1)));
    kids += fmt::format("{} 0 R ", page);
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  if (field) {
    extra.push_back(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [72 700 272 724] /P 4 0 R "
        "/DA (/Helv 10 Tf 0 g) >>");
    extra.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    objects[0] = fmt::format(
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [{} 0 R] /DA (/Helv 10 Tf 0 g) "
        "/DR << /Font << /Helv {} 0 R >> >> >> >>",
        widget, widget + 1);
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, count);
  objects.insert(objects.end(), extra.begin(), extra.end());
  return testing::make_pdf(objects);
}

// A form of `count` text fields "f0" ..., fifty to a page.
std::string fields_file(std::size_t count) {
  const std::size_t pages = std::max<std::size_t>(1, (count + 49) / 50);
  std::vector<std::string> objects = {"", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                              "/Encoding /WinAnsiEncoding >>"};
  const std::size_t first_field = 4 + pages;
  std::string kids;
  std::string fields;
  for (std::size_t p = 0; p < pages; ++p) {
    std::string annots;
    for (std::size_t i = p * 50; i < std::min(count, (p + 1) * 50); ++i) {
      annots += fmt::format("{} 0 R ", first_field + i);
    }
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [{}] >>", annots));
    kids += fmt::format("{} 0 R ", 4 + p);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t y = 760 - (i % 50) * 15;
    objects.push_back(fmt::format(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f{}) /Rect [50 {} 150 {}] /P {} 0 R "
        "/DA (/Helv 10 Tf 0 g) >>",
        i, y, y + 12, 4 + i / 50));
    fields += fmt::format("{} 0 R ", first_field + i);
  }
  objects[0] = fmt::format(
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [{}] /DA (/Helv 10 Tf 0 g) "
      "/DR << /Font << /Helv 3 0 R >> >> >> >>",
      fields);
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  return testing::make_pdf(objects);
}

// The bytes of each file, made once per argument.
const cos::SharedBuffer& cached(std::map<std::size_t, cos::SharedBuffer>& files, std::size_t key,
                                std::string (*make)(std::size_t)) {
  auto found = files.find(key);
  if (found == files.end()) found = files.emplace(key, testing::shared(make(key))).first;
  return found->second;
}

std::string plain_pages(std::size_t count) { return pages_file(count, false, false); }
std::string linked_form(std::size_t count) { return pages_file(count, true, true); }

// One open document in its own session, as the server holds it.
struct Open {
  std::unique_ptr<engine::Session> session = std::make_unique<engine::Session>();
  std::uint64_t doc = 0;

  explicit Open(const cos::SharedBuffer& bytes) {
    auto id = session->open_document("bench.pdf", std::nullopt, bytes);
    if (!id) std::abort();
    doc = *id;
  }

  bool call(const char* tool, json args) {
    args["doc"] = doc;
    auto outcome = automation::dispatch::call_tool(*session, tool, std::move(args));
    return outcome.has_value();
  }
};

// `edit` on the file `make` writes, untimed, then `read`, each round.
template <class Edit, class Read>
void after_edit(benchmark::State& state, std::map<std::size_t, cos::SharedBuffer>& files,
                std::string (*make)(std::size_t), Edit&& edit, Read&& read) {
  const auto pages = static_cast<std::size_t>(state.range(0));
  Open open(cached(files, pages, make));
  std::size_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const bool edited = edit(open, pages, ++round);
    state.ResumeTiming();
    if (!edited || !read(open)) {
      state.SkipWithError("a tool call failed");
      break;
    }
  }
}

bool text_of_page_1(Open& open) { return open.call("text_extract", {{"pages", {1}}}); }
bool render_of_page_1(Open& open) { return open.call("page_render", {{"page", 1}, {"dpi", 36}}); }

// page_rotate of page 5,000, or of the last page of a smaller file.
bool rotate(Open& open, std::size_t pages, std::size_t) {
  return open.call("page_rotate", {{"degrees", 90}, {"pages", {std::min<std::size_t>(5000, pages)}}});
}

// A note on page 1, one more each round.
bool add_note(Open& open, std::size_t, std::size_t round) {
  const json at = {72 + static_cast<int>(round % 20) * 20, 72};
  return open.call("comment_add",
                   {{"page", 1}, {"type", "note"}, {"at", at}, {"contents", fmt::format("Note {}", round)}});
}

bool fill_name(Open& open, std::size_t, std::size_t round) {
  return open.call("form_fill", {{"values", {{"name", fmt::format("value {}", round)}}}});
}

std::map<std::size_t, cos::SharedBuffer> plain_files;
std::map<std::size_t, cos::SharedBuffer> form_files;

void BM_TextAfterRotate(benchmark::State& state) {
  after_edit(state, plain_files, plain_pages, rotate, text_of_page_1);
}
BENCHMARK(BM_TextAfterRotate)->Arg(10)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_RenderAfterRotate(benchmark::State& state) {
  after_edit(state, plain_files, plain_pages, rotate, render_of_page_1);
}
BENCHMARK(BM_RenderAfterRotate)->Arg(10)->Arg(10'000)->Unit(benchmark::kMillisecond);

// After an edit of page 1 the read cannot reuse what it read before. The
// same count at each size, as every note added grows the page's list.
void BM_TextAfterComment(benchmark::State& state) {
  after_edit(state, form_files, linked_form, add_note, text_of_page_1);
}
BENCHMARK(BM_TextAfterComment)->Arg(10)->Arg(10'000)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_RenderAfterComment(benchmark::State& state) {
  after_edit(state, form_files, linked_form, add_note, render_of_page_1);
}
BENCHMARK(BM_RenderAfterComment)->Arg(10)->Arg(10'000)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_TextAfterFill(benchmark::State& state) {
  after_edit(state, form_files, linked_form, fill_name, text_of_page_1);
}
BENCHMARK(BM_TextAfterFill)->Arg(10)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_RenderAfterFill(benchmark::State& state) {
  after_edit(state, form_files, linked_form, fill_name, render_of_page_1);
}
BENCHMARK(BM_RenderAfterFill)->Arg(10)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_FormFillWithLinks(benchmark::State& state) {
  static std::map<std::size_t, cos::SharedBuffer> files;
  Open open(cached(files, static_cast<std::size_t>(state.range(0)), linked_form));
  std::size_t round = 0;
  for (auto _ : state) {
    if (!open.call("form_fill", {{"values", {{"name", fmt::format("value {}", ++round)}}}})) {
      state.SkipWithError("form_fill failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FormFillWithLinks)->Arg(10)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_CommentAddWithLinks(benchmark::State& state) {
  static std::map<std::size_t, cos::SharedBuffer> files;
  Open open(cached(files, static_cast<std::size_t>(state.range(0)), linked_form));
  std::size_t round = 0;
  for (auto _ : state) {
    ++round;
    const json at = {72 + static_cast<int>(round % 20) * 20, 72};
    if (!open.call("comment_add",
                   {{"page", 1}, {"type", "note"}, {"at", at}, {"contents", fmt::format("Note {}", round)}})) {
      state.SkipWithError("comment_add failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
// The same count at each size: every comment added grows the page's list.
BENCHMARK(BM_CommentAddWithLinks)->Arg(10)->Arg(10'000)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_FillEveryField(benchmark::State& state) {
  static std::map<std::size_t, cos::SharedBuffer> files;
  const auto count = static_cast<std::size_t>(state.range(0));
  const cos::SharedBuffer& bytes = cached(files, count, fields_file);
  json values = json::object();
  for (std::size_t i = 0; i < count; ++i) values[fmt::format("f{}", i)] = std::to_string(i % 7);
  for (auto _ : state) {
    state.PauseTiming();
    auto open = std::make_unique<Open>(bytes);
    state.ResumeTiming();
    if (!open->call("form_fill", {{"values", values}})) {
      state.SkipWithError("form_fill failed");
      break;
    }
    state.PauseTiming();
    open.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_FillEveryField)->Arg(10'000)->Arg(40'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
