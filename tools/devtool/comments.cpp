// Developer commands of the comment layer.
//
// vexa-devtool comment-redraw-compare CORPUS_DIR [--dpi 72]: for every page
// of every file listed in CORPUS_DIR/files.json that holds comments
// (annotations other than links, form widgets and pop-ups), renders the page
// with the file's own appearances, draws every comment's normal appearance
// again (annot::appearance::regenerate), renders the page from a full save
// of the changed document, and prints the mean and the largest difference
// per colour sample between the two renders. A page fails when its mean
// difference exceeds kMaxRedrawMean. Comments written directly into a
// page's /Annots are made objects of their own first; comments without an
// appearance of their own, and those the program cannot draw (they keep
// theirs), are counted. Encrypted files are skipped.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "annot/appearance/regenerate.hpp"
#include "cos/document.hpp"
#include "cos/save_writer.hpp"
#include "pages/page_tree.hpp"
#include "process.hpp"
#include "render/session.hpp"

namespace vexa::devtool {
namespace {

namespace fs = std::filesystem;

// The largest mean difference per colour sample (0..255) a page may show
// between its comments' own appearances and redrawn ones. Redrawn comments
// keep their place, colours and shapes, but their icons, fonts and line
// details are the program's own, which moves a small share of the page.
constexpr double kMaxRedrawMean = 3.0;

constexpr const char* kUsage =
    "usage: vexa-devtool comment-redraw-compare CORPUS_DIR [--dpi 72]\n"
    "  Renders every page with comments with the file's own appearances and with\n"
    "  every comment's appearance drawn again, and prints the mean and largest\n"
    "  difference per colour sample; a page whose mean difference exceeds 3.0\n"
    "  (of 255) fails.\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool is_comment_subtype(std::string_view subtype) {
  return subtype != "Link" && subtype != "Widget" && subtype != "Popup";
}

bool is_comment(const cos::Object* object) {
  if (object == nullptr || object->as_dictionary() == nullptr) return false;
  const auto subtype = object->as_dictionary()->get_name("Subtype");
  return subtype && is_comment_subtype(*subtype);
}

// The comments of a page of `document` as objects of their own: a comment
// written directly into /Annots becomes a new object the array refers to
// (regenerate works on objects), and the page or the array object is
// stored back. Each comment is listed once.
std::vector<cos::ObjectId> comment_objects(cos::Document& document, cos::ObjectId page) {
  std::vector<cos::ObjectId> out;
  const cos::ObjectPtr page_object = document.get_object(page.number, page.generation);
  if (!page_object || page_object->as_dictionary() == nullptr) return out;
  cos::Dictionary page_dict = *page_object->as_dictionary();
  const cos::Object* annots_value = page_dict.get("Annots");
  if (annots_value == nullptr) return out;
  const auto array_id = annots_value->as_reference();
  const cos::ObjectPtr annots = document.resolve(*annots_value);
  if (!annots || annots->as_array() == nullptr) return out;
  cos::Array items = *annots->as_array();
  bool promoted = false;
  for (cos::Object& item : items) {
    if (const auto reference = item.as_reference()) {
      const cos::ObjectPtr object = document.resolve(item);
      const bool seen = std::ranges::any_of(out, [&](const cos::ObjectId& id) { return id == *reference; });
      if (is_comment(object.get()) && !seen) out.push_back(*reference);
    } else if (is_comment(&item)) {
      const cos::ObjectId id = document.add_object(item);
      item = cos::Object::reference(id);
      out.push_back(id);
      promoted = true;
    }
  }
  if (promoted) {
    if (array_id) {
      (void)document.replace_object(array_id->number, array_id->generation,
                                    cos::Object::array(std::move(items)));
    } else {
      page_dict.set("Annots", cos::Object::array(std::move(items)));
      (void)document.replace_object(page.number, page.generation,
                                    cos::Object::dictionary(std::move(page_dict)));
    }
  }
  return out;
}

render::PageRequest page_request(std::uint64_t page, double dpi) {
  render::PageRequest request;
  request.page = page;
  request.scale = static_cast<float>(dpi / 72.0);
  return request;
}

struct Difference {
  double mean = 0;   // mean absolute difference per colour sample
  double share = 0;  // share of pixels with a sample differing by more than kChangedSample
  int largest = 0;   // largest sample difference
};

// A pixel counts as changed when one of its samples differs by more than this.
constexpr int kChangedSample = 32;

// The difference of two rasters of one size, both composited on white.
Difference difference(const render::Raster& a, const render::Raster& b) {
  std::uint64_t sum = 0, changed = 0;
  int largest = 0;
  const std::size_t count = static_cast<std::size_t>(a.width) * a.height;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &a.pixels[i * 4];
    const std::uint8_t* q = &b.pixels[i * 4];
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      // Premultiplied colour over white: c + (255 - alpha).
      const int d = std::abs(std::min(255, p[c] + 255 - p[3]) - std::min(255, q[c] + 255 - q[3]));
      sum += static_cast<std::uint64_t>(d);
      worst = std::max(worst, d);
    }
    if (worst > kChangedSample) ++changed;
    largest = std::max(largest, worst);
  }
  Difference out;
  out.mean = count == 0 ? 0 : static_cast<double>(sum) / (3.0 * static_cast<double>(count));
  out.share = count == 0 ? 0 : static_cast<double>(changed) / static_cast<double>(count);
  out.largest = largest;
  return out;
}

struct Totals {
  std::uint64_t files = 0;
  std::uint64_t pages = 0;
  std::uint64_t comments = 0;
  std::uint64_t undrawable = 0;
  std::uint64_t without_own = 0;
  std::uint64_t failures = 0;
  double worst_mean = 0;
  std::string worst_at;
};

void compare_file(const std::string& path, double dpi, Totals& totals) {
  auto fail = [&](const std::string& why) {
    fmt::print("FAIL {}: {}\n", path, why);
    ++totals.failures;
  };
  const render::SharedFile bytes = read_bytes(path);
  if (!bytes) return fail("cannot read");
  auto document = cos::Document::open(bytes);
  if (!document) {
    if (document.error().kind == cos::ErrorKind::Encrypted) return;
    return fail(document.error().fmt());
  }
  ++totals.files;
  const pages::PageList list = pages::walk(*document);

  // Every comment of the file drawn again, then one full save to render.
  cos::Document redrawn = *document;
  std::vector<std::pair<std::uint64_t, std::size_t>> pages_with_comments;
  for (std::uint64_t i = 0; i < list.pages.size(); ++i) {
    const std::vector<cos::ObjectId> comments = comment_objects(redrawn, list.pages[i].id);
    if (comments.empty()) continue;
    pages_with_comments.emplace_back(i, comments.size());
    for (const cos::ObjectId& comment : comments) {
      const cos::ObjectPtr object = redrawn.get_object(comment.number, comment.generation);
      if (object && object->as_dictionary() && !object->as_dictionary()->contains("AP")) ++totals.without_own;
      if (!annot::appearance::regenerate(redrawn, comment.number, comment.generation)) ++totals.undrawable;
      ++totals.comments;
    }
  }
  if (pages_with_comments.empty()) return;
  auto saved = cos::writer::save_full(redrawn, cos::SaveOptions{});
  if (!saved) return fail(fmt::format("full save: {}", saved.error().fmt()));

  render::RenderSession own(bytes, render::RenderSource{});
  render::RenderSession drawn(cos::ByteBuffer::make(std::move(*saved)), render::RenderSource{});
  for (const auto& [page, comments] : pages_with_comments) {
    const std::string where = fmt::format("{} page {}", path, page + 1);
    const auto before = own.render(page_request(page, dpi));
    const auto after = drawn.render(page_request(page, dpi));
    if (before.failed() || after.failed()) {
      fail(fmt::format("page {}: {}", page + 1, before.failed() ? *before.error : *after.error));
      continue;
    }
    const render::Raster& a = *before.raster;
    const render::Raster& b = *after.raster;
    if (a.width != b.width || a.height != b.height) {
      fail(fmt::format("page {}: {}x{} before, {}x{} redrawn", page + 1, a.width, a.height, b.width,
                       b.height));
      continue;
    }
    ++totals.pages;
    const Difference d = difference(a, b);
    if (d.mean > totals.worst_mean) {
      totals.worst_mean = d.mean;
      totals.worst_at = where;
    }
    const std::string figures = fmt::format("{} comments, mean {:.3f}, {:.3f}% of pixels changed, largest {}",
                                            comments, d.mean, d.share * 100, d.largest);
    if (d.mean > kMaxRedrawMean) {
      fail(fmt::format("page {}: {} (above {})", page + 1, figures, kMaxRedrawMean));
    } else {
      fmt::print("ok   {}: {}\n", where, figures);
    }
  }
}

}  // namespace

int comment_redraw_compare_command(const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  double dpi = 72;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dpi" && i + 1 < args.size()) {
      const std::string& text = args[++i];
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), dpi);
      if (ec != std::errc() || end != text.data() + text.size() || !(dpi > 0 && dpi <= 600)) return usage();
    } else if (args[i].starts_with("--")) {
      return usage();
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 1) return usage();
  const fs::path dir = positional[0];
  std::ifstream in(dir / "files.json");
  auto listing = nlohmann::json::parse(in, nullptr, false);
  if (listing.is_discarded() || !listing.contains("data")) {
    fmt::print(stderr, "{}: cannot read files.json\n", dir.string());
    return 1;
  }
  Totals totals;
  for (const auto& entry : listing["data"]) {
    const std::string path = (dir / entry.value("path", "")).string();
    if (entry.value("encrypted", false) || !fs::exists(path)) continue;
    compare_file(path, dpi, totals);
  }
  fmt::print(
      "comment-redraw-compare: {} files, {} comments redrawn on {} pages ({} without an appearance of their "
      "own, {} the program cannot draw), at {} dpi, bound {} mean, {} failures\n",
      totals.files, totals.comments, totals.pages, totals.without_own, totals.undrawable, dpi, kMaxRedrawMean,
      totals.failures);
  if (!totals.worst_at.empty())
    fmt::print("  worst mean difference {:.3f} ({})\n", totals.worst_mean, totals.worst_at);
  return totals.failures == 0 && totals.files > 0 ? 0 : 1;
}

}  // namespace vexa::devtool
