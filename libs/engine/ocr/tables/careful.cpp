/*
 * Reads the same pages in several passes and merges the readings into one word list per page.
 * ocr_page finds the document and the back end, then hands over to ocr_page_with, which runs the
 * passes of careful_passes in order, one page at a time, and files the words under the requested
 * page. merge_readings then settles the text of each word. Pass order matters, because the first
 * list it gets supplies the anchors: the places that all other readings vote on.
 */
#include "engine/ocr/tables/careful.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/ocr/backend.hpp"
#include "engine/ocr/pages.hpp"
#include "engine/ocr/word_text.hpp"

namespace vexa::engine::ocr::tables {

namespace {

// The least overlap, as intersection over union, for a reading to count for an anchor.
constexpr float kCarefulMinRatio = 0.5F;
constexpr float kCarefulCap = 30.0F;
constexpr float kCarefulPadShare = 0.2F;
constexpr float kCarefulMinPad = 2.0F;

struct CarefulBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float area() const { return (x1 - x0) * (y1 - y0); }
};

// The upright box around the parallelogram spanned by `across` and `up`, whichever way they point.
// Origin (10, 50), across (30, 0) and up (0, -12) give 10, 38, 40, 50.
CarefulBox careful_box(const PageWord& word) {
  const double xs[4] = {word.origin.x, word.origin.x + word.across.x, word.origin.x + word.across.x + word.up.x,
                        word.origin.x + word.up.x};
  const double ys[4] = {word.origin.y, word.origin.y + word.across.y, word.origin.y + word.across.y + word.up.y,
                        word.origin.y + word.up.y};
  const auto [x0, x1] = std::minmax_element(std::begin(xs), std::end(xs));
  const auto [y0, y1] = std::minmax_element(std::begin(ys), std::end(ys));
  return {static_cast<float>(*x0), static_cast<float>(*y0), static_cast<float>(*x1), static_cast<float>(*y1)};
}

// Readings that differ only in case or outer white space share a key and so vote together.
std::string careful_key(std::string_view text) { return lower_case(trim_white_space(text)); }

}  // namespace

std::vector<std::pair<std::string, OcrOptions>> careful_passes(const OcrOptions& options) {
  OcrOptions base = options;
  base.skip_text_pages = false;
  base.force_ocr = true;
  OcrOptions second = base;
  second.denoise = true;
  second.binarize = true;
  OcrOptions third = base;
  // Replaces the caller's value in this pass only; the other two keep it.
  third.oversample = 2.0F;
  third.denoise = true;
  return {{"ocr-1", base}, {"ocr-2", second}, {"ocr-3", third}};
}

std::vector<PageWord> merge_readings(std::span<const std::vector<PageWord>> readings) {
  // Without anchors there is nothing to vote on, even if later readings found words.
  if (readings.empty() || readings.front().empty()) return {};
  const std::vector<PageWord>& anchors = readings.front();
  std::vector<CarefulBox> boxes, padded;
  std::vector<std::vector<Candidate>> candidates(anchors.size());
  for (const PageWord& anchor : anchors) {
    const CarefulBox box = careful_box(anchor);
    // A fifth of the longer side, at least 2: a box of 100 by 20 is widened by 20 on every side,
    // one of 8 by 6 by 2.
    const float pad = std::max(kCarefulPadShare * std::max(box.x1 - box.x0, box.y1 - box.y0), kCarefulMinPad);
    boxes.push_back(box);
    padded.push_back({box.x0 - pad, box.y0 - pad, box.x1 + pad, box.y1 + pad});
  }
  // The first list votes as well, so an anchor normally backs its own text and one matching later
  // reading makes two votes.
  for (const std::vector<PageWord>& list : readings) {
    for (const PageWord& reading : list) {
      const std::string key = careful_key(reading.text);
      if (key.empty()) continue;
      const CarefulBox box = careful_box(reading);
      const float area = box.area();
      const auto cx = static_cast<float>(reading.origin.x + 0.5 * (reading.across.x + reading.up.x));
      const auto cy = static_cast<float>(reading.origin.y + 0.5 * (reading.across.y + reading.up.y));
      std::size_t best = anchors.size();
      float best_ratio = 0;
      for (std::size_t a = 0; a < anchors.size(); ++a) {
        const CarefulBox& pad = padded[a];
        // The padded box only admits the centre; the ratio below uses the unpadded boxes. The
        // negated test also turns away NaN.
        if (!(cx >= pad.x0 && cx <= pad.x1 && cy >= pad.y0 && cy <= pad.y1)) continue;
        const CarefulBox& anchor = boxes[a];
        const float w = std::max(std::min(box.x1, anchor.x1) - std::max(box.x0, anchor.x0), 0.0F);
        const float h = std::max(std::min(box.y1, anchor.y1) - std::max(box.y0, anchor.y0), 0.0F);
        const float overlap = w * h;
        // For an anchor of 100 by 20, a reading of the same size shifted by 10 gives 1800 / 2200 =
        // 0.82 and counts; shifted by 50 it gives 1000 / 3000 = 0.33 and does not. The floor of 1
        // prevents division by zero for empty boxes.
        const float ratio = overlap / std::max(area + anchor.area() - overlap, 1.0F);
        if (!(ratio >= kCarefulMinRatio)) continue;
        // A reading votes for one anchor at most; on a tie the earlier anchor keeps it.
        if (best == anchors.size() || ratio > best_ratio) {
          best = a;
          best_ratio = ratio;
        }
      }
      // A reading that lies on no anchor is dropped, so later passes can change words but never
      // add any.
      if (best == anchors.size()) continue;
      std::vector<Candidate>& map = candidates[best];
      auto found = std::find_if(map.begin(), map.end(), [&](const Candidate& c) { return c.key == key; });
      if (found == map.end()) {
        map.push_back({key, 0, 0.0F, std::string(trim_white_space(reading.text))});
        found = map.end() - 1;
      }
      const float c = reading.confidence.value_or(0.0F);
      // At equal confidence the later spelling wins. A NaN confidence changes neither text nor
      // confidence, yet the vote still counts.
      if (c >= found->best_confidence) found->text = std::string(trim_white_space(reading.text));
      if (!std::isnan(c)) found->best_confidence = std::max(found->best_confidence, c);
      ++found->votes;
    }
  }
  std::vector<PageWord> merged;
  merged.reserve(anchors.size());
  for (std::size_t a = 0; a < anchors.size(); ++a) {
    const PageWord& anchor = anchors[a];
    // A missing confidence counts as 100 for the anchor, though as 0 when voting, so without
    // agreement only a candidate above 100 could replace its text.
    const float own = anchor.confidence.value_or(100.0F);
    std::string text = anchor.text;
    float confidence = own;
    const Candidate* agreed = nullptr;
    // Two votes are enough and further ones give no advantage: among agreed texts the highest
    // confidence decides, then the one seen first.
    for (const Candidate& c : candidates[a])
      if (c.votes >= 2 && (agreed == nullptr || c.best_confidence > agreed->best_confidence)) agreed = &c;
    if (agreed != nullptr) {
      // When the vote confirms the anchor, its own capitals stay: "Total" is kept even if "TOTAL"
      // was read with more confidence.
      text = agreed->key == careful_key(anchor.text) ? std::string(trim_white_space(anchor.text)) : agreed->text;
      confidence = std::isnan(own) ? agreed->best_confidence : std::max(agreed->best_confidence, own);
    } else {
      // Nobody agrees, so the most confident reading supplies the text, but the cap still applies:
      // 62 for the anchor against 88 for another takes the other's text at confidence 30. If the
      // anchor's confidence is NaN, no comparison succeeds and its text stays.
      for (const Candidate& c : candidates[a]) {
        if (c.best_confidence > confidence) {
          text = c.text;
          confidence = c.best_confidence;
        }
      }
      confidence = std::isnan(confidence) ? kCarefulCap : std::min(confidence, kCarefulCap);
    }
    PageWord word;
    word.text = std::move(text);
    word.engine = "careful";
    word.confidence = confidence;
    word.origin = anchor.origin;
    word.across = anchor.across;
    word.up = anchor.up;
    merged.push_back(std::move(word));
  }
  return merged;
}

std::expected<std::vector<std::pair<std::uint64_t, std::vector<PageWord>>>, std::string> ocr_page_with(
    const Session& session, std::uint64_t doc, std::span<const std::uint64_t> pages, const OcrOptions& options,
    const ::vexa::ocr::Backend& backend, const CarefulProgress& progress) {
  // No pass runs for an empty list, but an unknown document is still an error.
  if (pages.empty()) {
    if (session.find(doc) == nullptr) return std::unexpected(std::string("no such document"));
    return {};
  }
  // One slot per listed page, each collecting a word list per pass in pass order.
  std::vector<std::vector<std::vector<PageWord>>> slots(pages.size());
  for (const auto& [label, pass] : careful_passes(options)) {
    // Prepared anew for each pass, since the image options differ.
    std::optional<OcrJob> job = prepare_pages(session, doc, pages, pass);
    if (!job) return std::unexpected(std::string("no such document"));
    std::vector<std::uint64_t> listed;
    // Pages past the end of the document are left out of the progress total.
    for (std::uint64_t page : pages)
      if (page < job->page_count) listed.push_back(page);
    const auto total = static_cast<std::uint64_t>(listed.size());
    // A copy, because the loop overwrites job->selected.
    const std::vector<std::uint64_t> selected = job->selected;
    std::vector<PageOutcome> outcomes;
    for (std::size_t i = 0; i < selected.size(); ++i) {
      if (progress) progress(label, i, total);
      // Handing over a single page at a time lets progress be reported between pages.
      job->selected = {selected[i]};
      std::vector<PageOutcome> one = recognize_job(*job, backend);
      for (PageOutcome& outcome : one) outcomes.push_back(std::move(outcome));
    }
    if (progress) progress(label, total, total);
    for (PageOutcome& outcome : outcomes) {
      const auto slot = std::find(pages.begin(), pages.end(), outcome.page);
      if (slot == pages.end()) continue;
      slots[static_cast<std::size_t>(slot - pages.begin())].push_back(std::move(outcome.words));
    }
  }
  std::vector<std::pair<std::uint64_t, std::vector<PageWord>>> result;
  result.reserve(pages.size());
  // A page past the end of the document has an empty slot and so still gets an entry, without
  // words.
  for (std::size_t i = 0; i < pages.size(); ++i) result.emplace_back(pages[i], merge_readings(slots[i]));
  return result;
}

std::expected<std::vector<std::pair<std::uint64_t, std::vector<PageWord>>>, std::string> ocr_page(
    const Session& session, std::uint64_t doc, std::span<const std::uint64_t> pages, const OcrOptions& options,
    const CarefulProgress& progress) {
  // Checked before the back end is requested, so an unknown document is reported even when no back
  // end is available.
  if (session.find(doc) == nullptr) return std::unexpected(std::string("no such document"));
  auto engine = backend();
  if (!engine) return std::unexpected(engine.error());
  return ocr_page_with(session, doc, pages, options, **engine, progress);
}

}  // namespace vexa::engine::ocr::tables
