/*
 * Measures an open document's pages and drawn images, turns the numbers into findings and prints
 * both as plain text. print_readiness drives the chain: output intents and PDF/A issues first,
 * then each page's boxes and content scan, then its images. It calls readiness_findings last,
 * since that reads the filled pages, images, intents and unknown count. The content scan, the
 * placement listing and the resource walk all add to one counter, resolution_unknown.
 * print_readiness_text measures nothing itself and formats what the result already holds.
 */
#include "engine/review/print_readiness.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "content/content.hpp"
#include "edit/images/images.hpp"
#include "optimize/placements.hpp"
#include "organize/boxes.hpp"
#include "pages/page_tree.hpp"
#include "preflight/identify.hpp"

namespace vexa::engine::review {

namespace {

// unembedded_fonts searches for this wording in the rule text of each preflight finding, so
// rewording those rules without changing it here would silently empty the font list.
constexpr std::string_view kNotEmbedded = "isn't embedded";
// Below this a placement's axis is taken as degenerate.
constexpr double kDegenerateScale = 0.000001;

// A point is 1/72 inch and an inch is 25.4 mm, so 595 points give about 209.9 mm. The sign is
// kept, which the bleed margins rely on.
double mm(double points) { return points * 25.4 / 72; }

// The absolute differences make the order of a box's corners irrelevant.
Size2 size_of(const pages::Rect& r) { return Size2{mm(std::abs(r.x1 - r.x0)), mm(std::abs(r.y1 - r.y0))}; }

// Rounds to one decimal and leaves the unit out; the callers write "mm" after it.
std::string size_text(const Size2& s) { return fmt::format("{:.1f} \u00d7 {:.1f}", s.width, s.height); }

// The resolution of one placement, or none when it can't be measured.
std::optional<double> placement_ppi(const edit::ImagePlacement& placement) {
  // An image fills the unit square, so the first two pairs of the matrix are its drawn edges in
  // points. Taking their lengths keeps the result right for rotated images.
  const auto& m = placement.matrix;
  const double hx = std::sqrt(m[0] * m[0] + m[1] * m[1]);
  const double hy = std::sqrt(m[2] * m[2] + m[3] * m[3]);
  // Also protects the divisions below from a zero edge.
  if (!std::isfinite(hx) || !std::isfinite(hy) || hx <= kDegenerateScale || hy <= kDegenerateScale ||
      placement.width == 0 || placement.height == 0) {
    return std::nullopt;
  }
  const double across = placement.width / (hx / 72);
  const double down = placement.height / (hy / 72);
  if (std::isnan(across)) return std::isnan(down) ? std::nullopt : std::optional(down);
  if (std::isnan(down)) return across;
  // The coarser axis decides: 600 × 600 pixels drawn 144 × 72 points give 300 ppi across and 600
  // down, so the result is 300.
  const double ppi = std::min(across, down);
  if (!std::isfinite(ppi)) return std::nullopt;
  return ppi;
}

// Expects text that went through ascii_lower; a capital letter would keep a word from matching.
bool is_screen_profile(const std::string& lower) {
  return lower.find("srgb") != std::string::npos || lower.find("adobe rgb") != std::string::npos ||
         lower.find("display") != std::string::npos;
}

// Words match anywhere in the lowered text, so "coated" also accepts "uncoated".
bool is_press_condition(const std::string& lower) {
  for (const std::string_view word : {"cmyk", "fogra", "coated", "swop", "gracol"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

// Changes A to Z alone, so the result doesn't depend on the locale and the bytes of multi-byte
// UTF-8 characters stay as they are.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The separator goes in front of an item once there is text before it; an empty list gives an
// empty string.
std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// Multiplies `m` onto `ctm` (m applied first).
content::Matrix concat(const content::Matrix& m, const content::Matrix& ctm) {
  // Points are row vectors, so the order of the factors matters: a shift of 10 in m under a ctm
  // that scales by 2 ends up as a shift of 20, while the reverse order would leave it at 10.
  return {m[0] * ctm[0] + m[1] * ctm[2],         m[0] * ctm[1] + m[1] * ctm[3],
          m[2] * ctm[0] + m[3] * ctm[2],         m[2] * ctm[1] + m[3] * ctm[3],
          m[4] * ctm[0] + m[5] * ctm[2] + ctm[4], m[4] * ctm[1] + m[5] * ctm[3] + ctm[5]};
}

// The PDF operators that stroke a path, including those that close or fill it as well. Fill-only
// operators have no line width to judge.
bool is_stroke(std::string_view op) {
  return op == "S" || op == "s" || op == "b" || op == "B" || op == "b*" || op == "B*";
}

// Accepts just the plain name, directly or through a reference. A colour space written as an
// array, such as an ICC-based one, gives false.
bool names_rgb(const cos::Document& model, const cos::Object* space) {
  if (!space) return false;
  cos::ObjectPtr resolved = model.resolve(*space);
  if (!resolved) return false;
  if (const auto name = resolved->as_name()) return *name == "DeviceRGB";
  return false;
}

// The page content's thin strokes and device RGB colour, and the number of
// images it draws with a degenerate or non-finite matrix (which neither the
// placement listing nor the resource walk measures). Form XObjects are not
// entered; a page whose content can't be read gives nothing.
std::uint64_t scan_page_drawing(const cos::Document& model, const pages::PageEntry& page, PageBleed& out) {
  std::uint64_t degenerate = 0;
  const cos::Object* contents = page.dictionary.get("Contents");
  if (!contents) return degenerate;
  // Each page gets a fresh budget, so a heavy page doesn't use up the allowance of the next.
  cos::StreamBudget budget(kMaxScannedContent);
  const std::optional<cos::Bytes> bytes = optimize::page_content_bytes(model, *contents, budget);
  if (!bytes) return degenerate;
  const content::Content parsed = content::parse(cos::BytesView(bytes->data(), bytes->size()));
  // The part of the graphics state the scan needs, starting from PDF's defaults: no transformation
  // and a line width of 1.
  struct State {
    content::Matrix ctm{1, 0, 0, 1, 0, 0};
    double width = 1;
  };
  std::vector<State> stack{State{}};
  const cos::Dictionary* xobjects = nullptr;
  // Keeps the resolved dictionary alive for the loop below, because xobjects is a bare pointer
  // into it.
  cos::ObjectPtr held;
  if (const cos::Object* resources = page.dictionary.get("Resources")) {
    if (cos::ObjectPtr r = model.resolve(*resources); r && r->as_dictionary()) {
      if (const cos::Object* x = r->as_dictionary()->get("XObject")) {
        held = model.resolve(*x);
        if (held) xobjects = held->as_dictionary();
      }
    }
  }
  for (const content::Operation& op : parsed.operations) {
    // Valid until the stack grows or shrinks, so the q and Q branches must not use it after their
    // push or pop.
    State& state = stack.back();
    if (op.op == "q") {
      if (stack.size() < 256) stack.push_back(state);
    } else if (op.op == "Q") {
      // The bottom state is never popped, so a surplus Q is ignored and back() has an element to
      // return.
      if (stack.size() > 1) stack.pop_back();
    } else if (op.op == "cm") {
      // The new matrix applies before the current one, as PDF defines cm. Operands that don't form
      // a matrix leave the state unchanged.
      if (const auto m = content::operand_matrix(op.operands)) state.ctm = concat(*m, state.ctm);
    } else if (op.op == "w" && !op.operands.empty()) {
      if (const auto w = op.operands.back().as_number()) state.width = *w;
    } else if (is_stroke(op.op)) {
      // The root of the determinant is the mean scale of both axes, so a matrix scaling by 4 and 1
      // counts as 2. A width of 1 under a uniform scale of 0.2 is drawn at 0.2 points and counts
      // as a hairline.
      const double scale = std::sqrt(std::abs(state.ctm[0] * state.ctm[3] - state.ctm[1] * state.ctm[2]));
      const double drawn = state.width * scale;
      // Counts once per stroke operator, however many segments its path has. A width of 0 falls
      // under the limit too.
      if (std::isfinite(drawn) && drawn < kHairlinePoints) ++out.hairlines;
    } else if (op.op == "rg" || op.op == "RG") {
      out.draws_rgb = true;
    } else if (op.op == "Do" && xobjects && !op.operands.empty()) {
      const auto name = op.operands.back().as_name();
      const cos::Object* entry = name ? xobjects->get(*name) : nullptr;
      // A missing name or entry carries on as null through these lines, so the operator is then
      // skipped.
      cos::ObjectPtr image = entry ? model.resolve(*entry) : nullptr;
      const cos::Stream* stream = image ? image->as_stream() : nullptr;
      const bool is_image = stream && stream->dict.get_name("Subtype") == "Image";
      if (is_image && names_rgb(model, stream->dict.get("ColorSpace"))) out.draws_rgb = true;
      if (is_image) {
        const content::Matrix& m = state.ctm;
        const double hx = std::sqrt(m[0] * m[0] + m[1] * m[1]);
        const double hy = std::sqrt(m[2] * m[2] + m[3] * m[3]);
        // Shares its limit with placement_ppi, so both regard the same matrices as unmeasurable.
        if (!std::isfinite(hx) || !std::isfinite(hy) || hx <= kDegenerateScale || hy <= kDegenerateScale) {
          ++degenerate;
        }
      }
    }
  }
  return degenerate;
}

}  // namespace

// Sides of 3, 3, 1.5 and 3 give 1.5, and a negative side stays negative. A NaN side loses every
// comparison and is passed over; if all four are NaN the result is infinity, which callers must
// allow for.
double PageBleed::tightest() const {
  double m = std::numeric_limits<double>::infinity();
  for (const double side : {left, bottom, right, top}) m = std::min(m, side);
  return m;
}

// Keeps the order of the findings and any repeats, so a font reported twice is listed twice.
std::vector<std::string> unembedded_fonts(const std::vector<preflight::PdfaFinding>& findings) {
  std::vector<std::string> names;
  for (const preflight::PdfaFinding& finding : findings) {
    if (finding.rule.find(kNotEmbedded) == std::string::npos) continue;
    names.push_back(finding.object.value_or("unnamed font"));
  }
  return names;
}

// Works from the measurements alone and ignores result.findings, so it can be run on a result
// filled in by hand.
std::vector<ReadinessFinding> readiness_findings(const PrintReadiness& result) {
  std::vector<ReadinessFinding> findings;
  const std::size_t untrimmed = static_cast<std::size_t>(
      std::count_if(result.pages.begin(), result.pages.end(), [](const PageBleed& p) { return !p.trim_set; }));
  // The zero test keeps a document without pages from being reported as having no TrimBox.
  if (untrimmed != 0 && untrimmed == result.pages.size()) {
    findings.push_back({"No page has a TrimBox, so bleed can't be measured.", std::nullopt, "page-trim", "info"});
  } else if (untrimmed != 0) {
    findings.push_back({fmt::format("{} of {} pages have no TrimBox, so their bleed can't be measured.", untrimmed,
                                    result.pages.size()),
                        std::nullopt, "page-trim", "info"});
  }
  for (const PageBleed& page : result.pages) {
    if (!page.trim_set) continue;
    const double m = page.tightest();
    // A negative margin means the bleed box ends inside the trim; it warns like any small one, but
    // the message shows it as 0.0.
    if (m < kMinBleedMm) {
      findings.push_back({fmt::format("Page {} has {:.1f} mm of bleed past the trim on its tightest side (a press "
                                      "usually wants about 3 mm). Nothing was added.",
                                      page.page, std::max(m, 0.0)),
                          page.page, "page-bleed", "warn"});
    }
  }
  for (const ImageResolution& image : result.images) {
    // The lower limit must be tested first, so that an image gets one finding at most: 120 ppi
    // fails, 200 warns and 300 passes.
    if (image.ppi < kPrintMinPpi) {
      findings.push_back({fmt::format("Image {} on page {} is drawn at {:.0f} ppi, below {:.0f}. Enlarging it would "
                                      "not add detail.",
                                      image.name, image.page, image.ppi, kPrintMinPpi),
                          image.page, "image-ppi", "fail"});
    } else if (image.ppi < kPrintClosePpi) {
      findings.push_back({fmt::format("Image {} on page {} is drawn at {:.0f} ppi, below {:.0f} for close-up print.",
                                      image.name, image.page, image.ppi, kPrintClosePpi),
                          image.page, "image-ppi", "warn"});
    }
  }
  bool screen = false;
  bool press = false;
  for (const std::string& intent : result.output_intents) {
    const std::string lower = ascii_lower(intent);
    screen = screen || is_screen_profile(lower);
    press = press || is_press_condition(lower);
  }
  // The intents are judged together: one press condition among them is enough to hold back this
  // warning, and without any intent neither flag is set.
  if (screen && !press) {
    findings.push_back({fmt::format("The output intent ({}) is a screen profile. A press condition was not added, "
                                    "because inventing one would retint the file.",
                                    joined(result.output_intents)),
                        std::nullopt, "output-intent", "warn"});
  }
  for (const PageBleed& page : result.pages) {
    if (page.hairlines == 0) continue;
    findings.push_back({fmt::format("Page {} strokes {} line{} thinner than {} pt, which a press may not hold.",
                                    page.page, page.hairlines, page.hairlines == 1 ? "" : "s", kHairlinePoints),
                        page.page, "hairline", "warn"});
  }
  // RGB is reported only against a press condition; otherwise draws_rgb has no effect on the
  // findings.
  if (press) {
    for (const PageBleed& page : result.pages) {
      if (!page.draws_rgb) continue;
      findings.push_back({fmt::format("Page {} draws RGB colour while the output intent ({}) is a press condition; "
                                      "the press will convert it.",
                                      page.page, joined(result.output_intents)),
                          page.page, "rgb-on-press", "warn"});
    }
  }
  // One finding covers the whole document, because the count isn't kept by page.
  if (result.resolution_unknown > 0) {
    findings.push_back({fmt::format("The resolution of {} image placement{} couldn't be measured (its placement "
                                    "matrix is degenerate or not finite).",
                                    result.resolution_unknown, result.resolution_unknown == 1 ? "" : "s"),
                        std::nullopt, "image-ppi-unknown", "info"});
  }
  std::stable_sort(findings.begin(), findings.end(), [](const ReadinessFinding& a, const ReadinessFinding& b) {
    if (a.page.has_value() != b.page.has_value()) return !a.page.has_value();
    // One missing page was settled above and two missing pages compare equal, so both values exist
    // when they are dereferenced.
    if (a.page != b.page) return *a.page < *b.page;
    if (a.id != b.id) return a.id < b.id;
    return a.message < b.message;
  });
  return findings;
}

PrintReadiness print_readiness(const OpenDocument& document) {
  PrintReadiness result;
  // Ends with this single finding; readiness_findings isn't run on the empty result.
  if (!document.object_model) {
    result.findings.push_back({"The document has no object graph to measure.", std::nullopt, "document", "info"});
    return result;
  }
  const cos::Document& model = *document.object_model;
  if (auto identified = preflight::identify(model)) result.output_intents = identified->output_intents;
  if (auto checked = preflight::check_pdfa(model, preflight::PdfaLevel::A2b)) result.pdfa_issues = std::move(*checked);
  // Must follow the PDF/A check, whose issues it filters.
  result.fonts_not_embedded = unembedded_fonts(result.pdfa_issues);

  const std::vector<pages::PageEntry> entries = pages::list(model);
  const auto boxes = organize::page_boxes(model);
  for (std::size_t index = 0; index < entries.size(); ++index) {
    PageBleed page;
    page.page = static_cast<std::uint32_t>(index + 1);
    // The box list has a rectangle to give for each kind, so whether a box was really set is read
    // from the page's own dictionary.
    page.trim_set = entries[index].dictionary.contains("TrimBox");
    page.bleed_set = entries[index].dictionary.contains("BleedBox");
    // Without boxes for this page its sizes and margins stay zero.
    if (boxes && index < boxes->size()) {
      const organize::PageBoxes& b = (*boxes)[index];
      const pages::Rect& trim = b[organize::BoxKind::Trim];
      const pages::Rect& bleed = b[organize::BoxKind::Bleed];
      // Each margin is positive where the bleed reaches past the trim, hence the swapped operands
      // for right and top. A trim at 20 and a bleed at 11.5 points leave 8.5 points, about 3.0 mm.
      page.left = mm(trim.x0 - bleed.x0);
      page.bottom = mm(trim.y0 - bleed.y0);
      page.right = mm(bleed.x1 - trim.x1);
      page.top = mm(bleed.y1 - trim.y1);
      page.media = size_of(b[organize::BoxKind::Media]);
      page.crop = size_of(b[organize::BoxKind::Crop]);
      page.trim = size_of(trim);
      page.bleed = size_of(bleed);
    }
    // Also sets the page's hairlines and draws_rgb, so it has to run before the page is copied
    // into the result.
    const std::uint64_t degenerate = scan_page_drawing(model, entries[index], page);
    // Adds with saturation: the count stops at the maximum instead of wrapping round to a small
    // number.
    result.resolution_unknown =
        degenerate > UINT64_MAX - result.resolution_unknown ? UINT64_MAX : result.resolution_unknown + degenerate;
    result.pages.push_back(page);
  }

  for (std::size_t index = 0; index < entries.size(); ++index) {
    const auto number = static_cast<std::uint32_t>(index + 1);
    // Starts empty for each page, so an image used on two pages is reported for both.
    std::set<cos::ObjectId> measured;
    if (auto placements = edit::images::list_page_images(model, entries[index])) {
      for (const edit::ImagePlacement& placement : *placements) {
        if (placement.is_form) continue;
        // Recorded before the resolution is known, so an image that can't be measured here isn't
        // taken up again by the resource walk below.
        if (placement.object) measured.insert(*placement.object);
        const std::optional<double> ppi = placement_ppi(placement);
        if (!ppi) {
          if (result.resolution_unknown != UINT64_MAX) ++result.resolution_unknown;
          continue;
        }
        const auto& r = placement.bounds;
        result.images.push_back(ImageResolution{placement.name, *ppi, placement.width, placement.height,
                                                Size2{mm(std::abs(r[2] - r[0])), mm(std::abs(r[3] - r[1]))},
                                                number});
      }
    }
    const cos::ObjectId page_id = entries[index].id;
    // Picks up images that the placement listing didn't record. If the listing fails, measured is
    // empty and all the page's images come from here.
    const optimize::ImagePlacements reached = optimize::page_resources(model, std::span(&page_id, 1));
    std::vector<std::pair<cos::ObjectId, double>> others;
    for (const auto& [id, ppi] : reached.effective_ppi) {
      if (!measured.contains(id)) others.emplace_back(id, ppi);
    }
    // Orders by object id, so the outcome doesn't hang on the iteration order of the walk's
    // container.
    std::sort(others.begin(), others.end());
    for (const auto& [id, ppi] : others) {
      if (std::isfinite(ppi)) {
        // Only an id and a resolution are at hand, so the id serves as the name, as in "object 12
        // 0 R", and the pixel and drawn sizes stay zero.
        result.images.push_back(
            ImageResolution{fmt::format("object {} {} R", id.number, id.generation), ppi, 0, 0, Size2{}, number});
      } else if (result.resolution_unknown != UINT64_MAX) {
        ++result.resolution_unknown;
      }
    }
  }
  // Names compare as text, so "Im10" comes before "Im2"; placements with the same name keep their
  // listing order.
  std::stable_sort(result.images.begin(), result.images.end(), [](const ImageResolution& a, const ImageResolution& b) {
    if (a.page != b.page) return a.page < b.page;
    return a.name < b.name;
  });
  result.findings = readiness_findings(result);
  return result;
}

std::string print_readiness_text(const PrintReadiness& result) {
  std::string text = "Print readiness (verification only; the file was not changed)\n";
  text += result.output_intents.empty() ? std::string("Output intent: none\n")
                                        : fmt::format("Output intent: {}\n", joined(result.output_intents));
  for (const PageBleed& page : result.pages) {
    if (page.trim_set) {
      const double m = page.tightest();
      // An infinite margin, meaning no side held a number, prints as 0.0. A negative one prints as
      // it is, unlike in the finding's message.
      text += fmt::format("Page {}: media {} mm, trim {} mm, bleed margin {:.1f} mm{}\n", page.page,
                          size_text(page.media), size_text(page.trim), std::isfinite(m) ? m : 0.0,
                          page.bleed_set ? "" : " (no BleedBox)");
    } else {
      text += fmt::format("Page {}: media {} mm, no TrimBox\n", page.page, size_text(page.media));
    }
  }
  for (const ImageResolution& image : result.images) {
    text += fmt::format("Image {} on page {}: {:.0f} ppi, {} \u00d7 {} px, {} mm\n", image.name, image.page,
                        image.ppi, image.pixel_width, image.pixel_height, size_text(image.size_mm));
  }
  if (result.resolution_unknown != 0) {
    text += fmt::format("Images with unknown resolution: {}\n", result.resolution_unknown);
  }
  text += result.fonts_not_embedded.empty()
              ? std::string("Fonts: every referenced font is embedded, or the file has none\n")
              : fmt::format("Fonts not embedded: {}\n", joined(result.fonts_not_embedded));
  if (result.pdfa_issues.empty()) {
    text += fmt::format("{}: no problems found by the structural check\n", "PDF/A-2b");
  } else {
    text += fmt::format("{}: {} problem{}\n", "PDF/A-2b", result.pdfa_issues.size(),
                        result.pdfa_issues.size() == 1 ? "" : "s");
    for (const preflight::PdfaFinding& issue : result.pdfa_issues) {
      // Preflight pages count from 0, unlike the page numbers elsewhere in the result, so page 0
      // prints as page 1.
      text += issue.page ? fmt::format("- page {}: {}\n", *issue.page + 1, issue.message)
                         : fmt::format("- {}\n", issue.message);
    }
  }
  // Any finding, even one of severity "info", replaces this line with the list.
  if (result.findings.empty()) {
    text += "Print checks: no stop for image resolution or bleed\n";
  } else {
    text += "Print checks:\n";
    for (const ReadinessFinding& finding : result.findings) {
      text += fmt::format("- [{}] {}\n", finding.severity, finding.message);
    }
  }
  // Added whatever the outcome, so that a report without findings isn't read as covering these
  // points.
  text += "Not checked: PDF/X, overprint, total area coverage, spot colours, transparency flattening.\n";
  return text;
}

}  // namespace vexa::engine::review
