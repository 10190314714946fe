// Form data and comment exchange through the document session, on a
// document of 100 pages holding 10,000 text fields (100 a page) and one of
// 100 pages holding 10,000 comments (notes and rectangles in turn, 100 a
// page): the field values exported as XFDF, FDF and CSV and imported back
// as one undoable step into the document with its fields empty, and the
// comments exported as XFDF and imported into the same pages without them
// (10,000 comments are more than an FDF file may hold).
// The fields or comments per second are the items per second.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bench_objects.hpp"
#include "cos/document.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "engine/edit_op.hpp"
#include "engine/forms/form_data.hpp"
#include "engine/session.hpp"
#include "flat_pages.hpp"

namespace {

using namespace vexa;

constexpr std::size_t kPages = 100;
constexpr std::size_t kPerPage = 100;
constexpr std::size_t kItems = kPages * kPerPage;
// Objects made for the fields or comments are numbered from here.
constexpr std::uint32_t kFirstObject = 1000;

cos::SharedBuffer saved(const cos::Document& doc) {
  auto bytes = cos::writer::save_full(doc, cos::SaveOptions{});
  if (!bytes) std::abort();
  return cos::ByteBuffer::adopt(std::move(*bytes));
}

// Sets the page's /Annots to the objects first .. first + kPerPage - 1.
void list_annots(cos::Document& doc, std::size_t page, std::uint32_t first) {
  const auto number = static_cast<std::uint32_t>(3 + page);
  cos::Dictionary updated = *doc.resolve_dictionary(cos::Object::reference(number, 0));
  cos::Array annots;
  for (std::size_t k = 0; k < kPerPage; ++k) annots.push_back(cos::Object::reference(first + k, 0));
  updated.set("Annots", cos::Object::array(std::move(annots)));
  doc.set_object(number, 0, cos::Object::dictionary(std::move(updated)));
}

// 10,000 text fields f0.v ... grouped by page under parents p0 ... (so
// that names nest as exchange files nest them), each filled or empty.
cos::SharedBuffer form_bytes(bool filled) {
  cos::Document doc = bench::flat_pages_document(kPages);
  std::string parents;
  for (std::size_t page = 0; page < kPages; ++page) {
    const auto parent = static_cast<std::uint32_t>(kFirstObject + page * (kPerPage + 1));
    std::string kids;
    for (std::size_t k = 0; k < kPerPage; ++k) {
      const auto number = static_cast<std::uint32_t>(parent + 1 + k);
      const double y = 20 + 7.5 * static_cast<double>(k);
      const std::string value = filled ? fmt::format("/V (Value {} of page {})", k, page) : "";
      doc.set_object(
          number, 0,
          bench::parse(fmt::format("<< /Type /Annot /Subtype /Widget /P {} 0 R /Parent {} 0 R /FT /Tx "
                                   "/T (f{}) {} /Rect [72 {} 300 {}] >>",
                                   3 + page, parent, k, value, y, y + 7)));
      kids += fmt::format("{} 0 R ", number);
    }
    doc.set_object(parent, 0, bench::parse(fmt::format("<< /T (p{}) /Kids [{}] >>", page, kids)));
    parents += fmt::format("{} 0 R ", parent);
    list_annots(doc, page, parent + 1);
  }
  cos::Dictionary catalog = *doc.resolve_dictionary(cos::Object::reference(1, 0));
  catalog.set("AcroForm", bench::parse(fmt::format("<< /Fields [{}] /DA (/Helv 10 Tf 0 g) >>", parents)));
  doc.set_object(1, 0, cos::Object::dictionary(std::move(catalog)));
  return saved(doc);
}

// 10,000 named comments, notes and rectangles in turn, or none.
cos::SharedBuffer comments_bytes(bool with_comments) {
  cos::Document doc = bench::flat_pages_document(kPages);
  if (!with_comments) return saved(doc);
  for (std::size_t page = 0; page < kPages; ++page) {
    const auto first = static_cast<std::uint32_t>(kFirstObject + page * kPerPage);
    for (std::size_t k = 0; k < kPerPage; ++k) {
      const double y = 20 + 7.5 * static_cast<double>(k);
      const std::string kind = k % 2 == 0 ? "/Text /Name /Comment" : "/Square /BS << /W 1 >>";
      doc.set_object(first + static_cast<std::uint32_t>(k), 0,
                     bench::parse(fmt::format("<< /Type /Annot /Subtype {} /P {} 0 R /Rect [72 {} 300 {}] "
                                              "/NM (c{}-{}) /T (Bench) /Contents (Comment {} of page {}) "
                                              "/C [0.9 0.1 0.1] /M (D:20260101120000Z) >>",
                                              kind, 3 + page, y, y + 7, page, k, k, page)));
    }
    list_annots(doc, page, first);
  }
  return saved(doc);
}

struct Opened {
  engine::Session session;
  std::uint64_t id = 0;
};

std::unique_ptr<Opened> open(const cos::SharedBuffer& bytes) {
  auto opened = std::make_unique<Opened>();
  auto id = opened->session.open_document("bench.pdf", std::nullopt, bytes);
  if (!id) std::abort();
  opened->id = *id;
  return opened;
}

void BM_ExportFieldValues(benchmark::State& state) {
  const auto format = static_cast<xfdf::DataFormat>(state.range(0));
  const auto opened = open(form_bytes(true));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto data = engine::forms::export_form_data(opened->session, opened->id, format, false, true);
    if (!data) std::abort();
    bytes = data->size();
    benchmark::DoNotOptimize(data->data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ExportFieldValues)
    ->Arg(static_cast<int>(xfdf::DataFormat::Xfdf))
    ->Arg(static_cast<int>(xfdf::DataFormat::Fdf))
    ->Arg(static_cast<int>(xfdf::DataFormat::Csv))
    ->Unit(benchmark::kMillisecond);

void BM_ImportFieldValues(benchmark::State& state) {
  const auto format = static_cast<xfdf::DataFormat>(state.range(0));
  const auto source = open(form_bytes(true));
  auto data = engine::forms::export_form_data(source->session, source->id, format, false, true);
  if (!data) std::abort();
  const cos::SharedBuffer file = cos::ByteBuffer::make(data->begin(), data->end());
  const cos::SharedBuffer blank = form_bytes(false);
  for (auto _ : state) {
    state.PauseTiming();
    auto target = open(blank);
    state.ResumeTiming();
    if (!target->session.apply_edit(target->id, engine::EditOp::ImportData{"values", file})) std::abort();
    state.PauseTiming();
    if (target->session.find(target->id)->form()->fields.back().values.empty()) std::abort();
    target.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}
BENCHMARK(BM_ImportFieldValues)
    ->Arg(static_cast<int>(xfdf::DataFormat::Xfdf))
    ->Arg(static_cast<int>(xfdf::DataFormat::Fdf))
    ->Arg(static_cast<int>(xfdf::DataFormat::Csv))
    ->Unit(benchmark::kMillisecond);

void BM_ExportComments(benchmark::State& state) {
  const auto format = static_cast<xfdf::DataFormat>(state.range(0));
  const auto opened = open(comments_bytes(true));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto data = engine::forms::export_form_data(opened->session, opened->id, format, true, false);
    if (!data) std::abort();
    bytes = data->size();
    benchmark::DoNotOptimize(data->data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
  state.counters["bytes"] = static_cast<double>(bytes);
}
// FDF is left out: 10,000 comments need more than the 100,000 values the
// FDF writer allows a file.
BENCHMARK(BM_ExportComments)->Arg(static_cast<int>(xfdf::DataFormat::Xfdf))->Unit(benchmark::kMillisecond);

void BM_ImportComments(benchmark::State& state) {
  const auto format = static_cast<xfdf::DataFormat>(state.range(0));
  const auto source = open(comments_bytes(true));
  auto data = engine::forms::export_form_data(source->session, source->id, format, true, false);
  if (!data) std::abort();
  const cos::SharedBuffer file = cos::ByteBuffer::make(data->begin(), data->end());
  const cos::SharedBuffer bare = comments_bytes(false);
  for (auto _ : state) {
    state.PauseTiming();
    auto target = open(bare);
    state.ResumeTiming();
    if (!target->session.apply_edit(target->id, engine::EditOp::ImportData{"comments", file})) std::abort();
    state.PauseTiming();
    if (target->session.find(target->id)->comments().size() < kItems) std::abort();
    target.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}
BENCHMARK(BM_ImportComments)->Arg(static_cast<int>(xfdf::DataFormat::Xfdf))->Unit(benchmark::kMillisecond);

}  // namespace
