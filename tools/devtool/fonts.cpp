// font-compare CORPUS_DIR: reads every font resource of every page of the
// corpus with the font reader, decodes the strings that the page's content,
// the forms it draws and its annotations' appearances show (the /ActualText
// of marked content in place of what it marks), and compares the characters
// with those of the page-text extractor as multisets.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "content/content.hpp"
#include "cos/document.hpp"
#include "cos/utf8.hpp"
#include "fonts/pdf_font.hpp"
#include "pages/page_tree.hpp"
#include "render/session.hpp"
#include "render/text/capture.hpp"
#include "render/text/page_text.hpp"
#include "render/text/queries.hpp"

namespace vexa::devtool {
namespace {

namespace fs = std::filesystem;

// font-compare fails when the agreement of all characters falls below this.
// The agreement of two multisets is 2 x common / (ours + theirs). Measured
// on the shared corpus: 0.9997 (164 pages, 158 equal). The differences:
// text outside a tiny crop box, which the extractor leaves out (an
// ImageMagick file); a Type 3 glyph named "Bullet", which the extractor
// writes as the letter of its code and the font reader, knowing no such
// name, not at all; and the glyph "Omega", read as U+03A9 rather than the
// ohm sign U+2126.
constexpr double kMinAgreement = 0.999;
// The content decoded for one page, its forms included.
constexpr std::uint64_t kMaxPageContentBytes = 256ull << 20;
// How deep forms drawn by forms are followed.
constexpr int kMaxFormDepth = 12;
// Pages listed with their differing characters, and characters shown.
constexpr std::size_t kWorstPagesShown = 15;
constexpr std::size_t kSampleChars = 12;

using Multiset = std::map<char32_t, std::uint64_t>;

bool is_blank(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || (c >= 0x2000 && c <= 0x200B) || c == 0x3000 ||
         c == 0xFEFF || c == 0x202F || c == 0x205F;
}

// Adds the printable characters of a text, ligatures as their letters
// (as the extractor writes them), blanks left out.
void add_chars(Multiset& set, std::string_view text) {
  cos::for_each_code_point(text, [&](char32_t c) {
    if (auto letters = render::text::ligature_letters(c); !letters.empty()) {
      for (char32_t l : letters) ++set[l];
      return;
    }
    if (is_blank(c) || !render::text::is_printable(c)) return;
    ++set[c];
  });
}

struct Totals {
  std::uint64_t ours = 0, theirs = 0, common = 0;
  void add(const Totals& o) {
    ours += o.ours;
    theirs += o.theirs;
    common += o.common;
  }
  double rate() const { return ours + theirs == 0 ? 1.0 : 2.0 * common / (ours + theirs); }
};

struct PageRecord {
  std::string where;
  Totals totals;
  std::string only_ours, only_theirs;
};

std::string sample(const Multiset& a, const Multiset& b) {
  std::string out;
  std::size_t shown = 0;
  for (const auto& [c, n] : a) {
    auto it = b.find(c);
    const std::uint64_t extra = n - std::min(n, it == b.end() ? 0 : it->second);
    if (extra == 0) continue;
    if (shown++ == kSampleChars) {
      out += " ...";
      break;
    }
    std::string ch;
    cos::append_utf8(ch, c);
    out += fmt::format(" {}(U+{:04X})x{}", ch, static_cast<std::uint32_t>(c), extra);
  }
  return out;
}

class PageDecoder {
 public:
  PageDecoder(const cos::Document& doc, Multiset& chars) : doc_(doc), chars_(chars) {}

  std::uint64_t fonts_loaded = 0;
  // Time spent in load_font.
  double load_seconds = 0;
  std::uint64_t missing_fonts = 0;

  void run(const cos::Dictionary& resources, const cos::Object& contents) {
    // Every font resource of the page loads, used or not.
    if (const auto* f = resources.get("Font")) {
      if (auto fonts = doc_.resolve_dictionary(*f)) {
        for (const auto& entry : fonts->entries()) font_for(resources, entry.key);
      }
    }
    auto parts = doc_.content_bytes(budget_, contents);
    cos::Bytes joined;
    for (auto& p : parts) {
      if (!p) continue;
      joined.insert(joined.end(), p->begin(), p->end());
      joined.push_back('\n');
    }
    interpret(resources, joined, 0);
  }

  const fonts::PdfFont* font_for(const cos::Dictionary& resources, std::string_view name) {
    auto fonts = resources.get("Font") ? doc_.resolve_dictionary(*resources.get("Font")) : std::nullopt;
    const cos::Object* ref = fonts ? fonts->get(name) : nullptr;
    if (!ref) {
      ++missing_fonts;
      return &fallback_;
    }
    std::string key;
    if (auto id = ref->as_reference()) key = fmt::format("{} {}", id->number, id->generation);
    if (!key.empty()) {
      if (auto it = cache_.find(key); it != cache_.end()) return &it->second;
    }
    auto dict = doc_.resolve_dictionary(*ref);
    if (!dict) {
      ++missing_fonts;
      return &fallback_;
    }
    ++fonts_loaded;
    if (key.empty()) key = fmt::format("direct {}", direct_++);
    const auto start = std::chrono::steady_clock::now();
    auto font = fonts::pdf::load_font(doc_, *dict);
    load_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return &cache_.emplace(key, std::move(font)).first->second;
  }

  void show(const fonts::PdfFont* font, const cos::Object& operand) {
    if (const auto* s = operand.as_string()) {
      add_chars(chars_, fonts::PdfFont::decode_text(*font, cos::as_bytes(s->bytes)));
    } else if (const auto* a = operand.as_array()) {
      for (const auto& item : *a) {
        if (const auto* s = item.as_string())
          add_chars(chars_, fonts::PdfFont::decode_text(*font, cos::as_bytes(s->bytes)));
      }
    }
  }

  // The normal appearances of the page's annotations that are not hidden
  // (the /AS state of an appearance with several), each as a form.
  void annotations(const cos::Dictionary& page, const cos::Dictionary& resources) {
    const auto* annots_value = page.get("Annots");
    if (!annots_value) return;
    auto annots = doc_.resolve(*annots_value);
    const auto* list = annots->as_array();
    if (!list) return;
    for (const auto& item : *list) {
      auto annot = doc_.resolve_dictionary(item);
      if (!annot) continue;
      if (auto flags = annot->get_integer("F"); flags && (*flags & 2)) continue;
      auto ap = annot->get("AP") ? doc_.resolve_dictionary(*annot->get("AP")) : std::nullopt;
      const cos::Object* normal = ap ? ap->get("N") : nullptr;
      if (!normal) continue;
      auto appearance = doc_.resolve(*normal);
      if (!appearance->as_stream()) {
        auto states = doc_.resolve_dictionary(*appearance);
        auto state = annot->get_name("AS");
        const cos::Object* chosen = states && state ? states->get(*state) : nullptr;
        if (!chosen) continue;
        appearance = doc_.resolve(*chosen);
      }
      form(*appearance, resources, 1);
    }
  }

  void form(const cos::Object& value, const cos::Dictionary& resources, int depth) {
    const auto* stream = value.as_stream();
    if (!stream) return;
    auto data = cos::stream_bytes(budget_, doc_.resolve_stream_params(*stream), cos::kNoCap,
                                  &cos::Stream::decode_budgeted);
    if (!data) return;
    std::optional<cos::Dictionary> own;
    if (const auto* r = stream->dict.get("Resources")) own = doc_.resolve_dictionary(*r);
    interpret(own ? *own : resources, *data, depth);
  }

 private:
  void interpret(const cos::Dictionary& resources, cos::BytesView bytes, int depth) {
    const auto content = content::parse(bytes);
    std::vector<const fonts::PdfFont*> stack;
    std::vector<bool> marked;
    const fonts::PdfFont* font = &fallback_;
    for (const auto& op : content.operations) {
      if (op.op == "q") {
        stack.push_back(font);
      } else if (op.op == "Q") {
        if (!stack.empty()) {
          font = stack.back();
          stack.pop_back();
        }
      } else if (op.op == "Tf" && op.operands.size() >= 2) {
        if (auto name = op.operands[0].as_name()) font = font_for(resources, *name);
      } else if (op.op == "BDC" || op.op == "BMC") {
        // Marked content with /ActualText stands for its shown text, as
        // the extractor reads it.
        const cos::StringValue* actual = nullptr;
        if (op.op == "BDC" && op.operands.size() == 2) {
          if (const auto* props = op.operands[1].as_dictionary()) {
            if (const auto* v = props->get("ActualText")) actual = v->as_string();
          }
        }
        if (actual && replaced_ == 0) add_chars(chars_, cos::decode_text_string(actual->bytes));
        marked.push_back(actual != nullptr);
        if (actual) ++replaced_;
      } else if (op.op == "EMC") {
        if (!marked.empty()) {
          if (marked.back()) --replaced_;
          marked.pop_back();
        }
      } else if (replaced_ > 0) {
        continue;
      } else if ((op.op == "Tj" || op.op == "'" || op.op == "TJ") && !op.operands.empty()) {
        show(font, op.operands.back());
      } else if (op.op == "\"" && op.operands.size() == 3) {
        show(font, op.operands[2]);
      } else if (op.op == "Do" && op.operands.size() == 1 && depth < kMaxFormDepth) {
        auto name = op.operands[0].as_name();
        auto xobjects =
            resources.get("XObject") ? doc_.resolve_dictionary(*resources.get("XObject")) : std::nullopt;
        const cos::Object* ref = name && xobjects ? xobjects->get(*name) : nullptr;
        if (!ref) continue;
        auto xobject = doc_.resolve(*ref);
        const auto* stream = xobject->as_stream();
        if (!stream || stream->dict.get_name("Subtype") != "Form") continue;
        form(*xobject, resources, depth + 1);
      }
    }
  }

  const cos::Document& doc_;
  Multiset& chars_;
  cos::StreamBudget budget_{kMaxPageContentBytes};
  fonts::PdfFont fallback_ = fonts::PdfFont::fallback_helvetica();
  std::map<std::string, fonts::PdfFont> cache_;
  std::uint64_t direct_ = 0;
  // Open marked-content sequences with /ActualText.
  int replaced_ = 0;
};

// The sizes of two multisets and of their intersection.
Totals compare(const Multiset& ours, const Multiset& theirs) {
  Totals t;
  for (const auto& [c, n] : ours) {
    t.ours += n;
    if (auto it = theirs.find(c); it != theirs.end()) t.common += std::min(n, it->second);
  }
  for (const auto& [c, n] : theirs) t.theirs += n;
  return t;
}

}  // namespace

int font_compare_command(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    fmt::print(stderr, "usage: vexa-devtool font-compare CORPUS_DIR\n");
    return 2;
  }
  const fs::path dir = args[0];
  std::ifstream in(dir / "files.json");
  auto listing = nlohmann::json::parse(in, nullptr, false);
  if (listing.is_discarded() || !listing.contains("data")) {
    fmt::print(stderr, "{}: cannot read files.json\n", dir.string());
    return 1;
  }
  Totals all;
  std::uint64_t pages_total = 0, pages_equal = 0, fonts_loaded = 0, missing = 0;
  double load_seconds = 0;
  std::vector<PageRecord> records;
  for (const auto& entry : listing["data"]) {
    const std::string path = (dir / entry.value("path", "")).string();
    if (entry.value("encrypted", false) || !fs::exists(path)) continue;
    std::ifstream file(path, std::ios::binary);
    auto bytes =
        cos::ByteBuffer::make((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto doc = cos::Document::open(bytes);
    if (!doc) {
      fmt::print("skip {}: {}\n", path, doc.error().fmt());
      continue;
    }
    render::RenderSession session(bytes, render::RenderSource{});
    const auto pages = pages::walk(*doc).pages;
    Totals file_totals;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      // A page the extractor cannot read at all (one recovered from a
      // broken page tree) has nothing to compare the fonts' decoding with.
      if (i >= session.page_count()) continue;
      const auto& page = pages[i].dictionary;
      Multiset ours, theirs;
      PageDecoder decoder(*doc, ours);
      std::optional<cos::Dictionary> resources;
      if (const auto* r = page.get("Resources")) resources = doc->resolve_dictionary(*r);
      const cos::Object* contents = page.get("Contents");
      decoder.run(resources ? *resources : cos::Dictionary(), contents ? *contents : cos::Object());
      decoder.annotations(page, resources ? *resources : cos::Dictionary());
      fonts_loaded += decoder.fonts_loaded;
      load_seconds += decoder.load_seconds;
      missing += decoder.missing_fonts;
      if (auto text = session.page_text(i, render::text::TextExclusions{})) {
        for (const auto& g : (*text)->glyphs) add_chars(theirs, g.text);
      }
      const Totals t = compare(ours, theirs);
      ++pages_total;
      if (t.ours == t.theirs && t.common == t.ours) ++pages_equal;
      file_totals.add(t);
      records.push_back(
          {fmt::format("{} page {}", path, i + 1), t, sample(ours, theirs), sample(theirs, ours)});
    }
    all.add(file_totals);
    fmt::print("{} {}: {} pages, characters ours {}, extractor {}, common {}, agreement {:.4f}\n",
               file_totals.rate() == 1.0 ? "ok  " : "diff", path, pages.size(), file_totals.ours,
               file_totals.theirs, file_totals.common, file_totals.rate());
  }
  std::stable_sort(records.begin(), records.end(), [](const PageRecord& a, const PageRecord& b) {
    return a.totals.rate() < b.totals.rate();
  });
  fmt::print("\nlowest pages:\n");
  for (std::size_t i = 0; i < std::min(kWorstPagesShown, records.size()); ++i) {
    const auto& r = records[i];
    if (r.totals.rate() == 1.0) break;
    fmt::print("  {}: agreement {:.4f} (ours {}, extractor {})\n    only ours:{}\n    only extractor:{}\n",
               r.where, r.totals.rate(), r.totals.ours, r.totals.theirs, r.only_ours, r.only_theirs);
  }
  fmt::print(
      "\nfont-compare: {} pages, {} with equal character multisets; {} font resources loaded ({:.0f} per "
      "second), {} font names not found in resources; characters ours {}, extractor {}, common {}, agreement "
      "{:.4f}\n",
      pages_total, pages_equal, fonts_loaded, load_seconds > 0 ? fonts_loaded / load_seconds : 0.0, missing,
      all.ours, all.theirs, all.common, all.rate());
  if (pages_total == 0 || all.rate() < kMinAgreement) {
    fmt::print("FAIL: agreement below {}\n", kMinAgreement);
    return 1;
  }
  return 0;
}

}  // namespace vexa::devtool
