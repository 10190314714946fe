#include "edit/paragraphs/edit_notices.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "cos/utf8.hpp"
#include "edit/page_content.hpp"
#include "edit/paragraphs/paragraph_edit.hpp"
#include "edit/paragraphs/styled_placement.hpp"
#include "pages/geometry.hpp"

namespace vexa::edit {
namespace {

using Rect = content::Rect;

bool blank(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

double overlap(double a0, double a1, double b0, double b1) { return std::fmin(a1, b1) - std::fmax(a0, b0); }

// Whether box `a` is drawn over box `b`: they share more than the
// tolerance across and a good part of the lower one's height.
bool covers(const Rect& a, const Rect& b) {
  const double height = std::fmin(a[3] - a[1], b[3] - b[1]);
  return overlap(a[0], a[2], b[0], b[2]) > kCoverTolerance &&
         overlap(a[1], a[3], b[1], b[3]) > std::fmax(kCoveredHeight * height, 0.0);
}

bool any_covers(std::span<const Rect> boxes, const Rect& box) {
  return std::ranges::any_of(boxes, [&](const Rect& b) { return covers(b, box); });
}

// The text as a notice quotes it: white space made single blanks, cut at
// a character boundary, "…" where it was cut.
std::string quote(std::string_view text) {
  std::string flat;
  bool space = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = !flat.empty();
      continue;
    }
    if (space) flat += ' ';
    space = false;
    flat += c;
  }
  const std::size_t kept = cos::utf8_cut(flat, kNoticeQuoteBytes);
  if (kept == flat.size()) return fmt::format("\"{}\"", flat);
  flat.resize(kept);
  return fmt::format("\"{}\u2026\"", flat);
}

// A word of a run with its box: the run's words with their own boxes when
// the run has one box per word, else the whole run as one word.
struct Word {
  std::string text;
  Rect box;
};

std::vector<Word> words_of(const PageTextRun& run) {
  std::vector<std::string> texts;
  std::string current;
  for (const char c : run.text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!current.empty()) texts.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) texts.push_back(std::move(current));
  std::vector<Word> words;
  if (texts.empty()) return words;
  if (texts.size() == run.word_boxes.size()) {
    for (std::size_t i = 0; i < texts.size(); ++i) words.push_back({std::move(texts[i]), run.word_boxes[i]});
    return words;
  }
  std::string whole;
  for (const std::string& t : texts) whole += (whole.empty() ? "" : " ") + t;
  words.push_back({std::move(whole), drawn_box(run)});
  return words;
}

std::string item_name(const EditedItem& before) {
  return fmt::format("{} {}", before.line ? "line" : "paragraph", before.index + 1);
}

// The runs of `after` that the edit did not draw, by text and box, so that
// a run of the page from before that an edit took away (a copy of the
// item's text drawn at the same place) is not said to be covered.
std::multiset<std::pair<std::string, std::array<long long, 4>>> kept_runs(std::span<const PageTextRun> after,
                                                                          const std::vector<bool>& drawn) {
  std::multiset<std::pair<std::string, std::array<long long, 4>>> kept;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (drawn[i]) continue;
    std::array<long long, 4> key{};
    for (std::size_t k = 0; k < 4; ++k) key[k] = std::llround(after[i].bbox[k] * 10);
    kept.emplace(after[i].text, key);
  }
  return kept;
}

bool still_drawn(const std::multiset<std::pair<std::string, std::array<long long, 4>>>& kept,
                 const PageTextRun& run) {
  std::array<long long, 4> key{};
  for (std::size_t k = 0; k < 4; ++k) key[k] = std::llround(run.bbox[k] * 10);
  return kept.contains({run.text, key});
}

std::vector<std::uint64_t> run_paragraphs(const EditedItem& before) {
  std::vector<std::uint64_t> of(before.runs.size(), UINT64_MAX);
  for (std::size_t k = 0; k < before.paragraphs.size(); ++k) {
    for (const std::uint64_t line : before.paragraphs[k].lines) {
      if (line < of.size() && of[line] == UINT64_MAX) of[line] = k;
    }
  }
  return of;
}

// The other text the new text lies over and did not before: the
// paragraphs (or, for a line edit, the lines) it now covers, in page order.
std::vector<std::string> covered_text(const EditedItem& before, std::span<const PageTextRun> after,
                                      const std::vector<bool>& drawn, std::span<const Rect> new_boxes,
                                      std::span<const Rect> old_boxes) {
  std::set<std::uint64_t> own(before.item.lines.begin(), before.item.lines.end());
  const auto kept = kept_runs(after, drawn);
  const std::vector<std::uint64_t> paragraph_of = run_paragraphs(before);
  std::vector<std::string> out;
  std::set<std::uint64_t> named;
  for (std::size_t j = 0; j < before.runs.size(); ++j) {
    const PageTextRun& run = before.runs[j];
    if (own.contains(j) || blank(run.text) || !still_drawn(kept, run)) continue;
    const Rect box = drawn_box(run);
    if (!any_covers(new_boxes, box) || any_covers(old_boxes, box)) continue;
    if (before.line) {
      out.push_back(fmt::format("line {} ({})", j + 1, quote(run.text)));
      continue;
    }
    const std::uint64_t k = paragraph_of[j];
    if (k == UINT64_MAX || k == before.index || !named.insert(k).second) continue;
    out.push_back(fmt::format("paragraph {} ({})", k + 1, quote(before.paragraphs[k].text)));
  }
  return out;
}

const cos::Dictionary* dictionary_of(const cos::Object& object) {
  if (const cos::Dictionary* dict = object.as_dictionary()) return dict;
  if (const cos::Stream* stream = object.as_stream()) return &stream->dict;
  return nullptr;
}

std::optional<Rect> rect_of(const cos::Document& document, const cos::Object* value) {
  const std::optional<pages::Rect> read = pages::read_rect(document, value);
  if (!read) return std::nullopt;
  return Rect{read->x0, read->y0, read->x1, read->y1};
}

// A page annotation as the notices read it.
struct Annotation {
  std::string subtype;
  std::vector<Rect> areas;
  // A form field's full name ("a.b.c"), for widgets.
  std::string field;
};

// Deep enough for any real form's field tree; a loop stops here too.
constexpr int kMaxFieldDepth = 32;

std::string field_name(const cos::Document& document, const cos::Dictionary& widget) {
  std::vector<std::string> parts;
  const cos::Dictionary* node = &widget;
  cos::ObjectPtr keeper;
  for (int depth = 0; node && depth < kMaxFieldDepth; ++depth) {
    if (const cos::Object* t = node->get("T")) {
      const cos::ObjectPtr value = document.resolve(*t);
      if (const cos::StringValue* s = value->as_string()) parts.push_back(cos::decode_text_string(s->bytes));
    }
    const cos::Object* parent = node->get("Parent");
    if (!parent) break;
    keeper = document.resolve(*parent);
    node = dictionary_of(*keeper);
  }
  std::string name;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) name += (name.empty() ? "" : ".") + *it;
  return name;
}

std::vector<Rect> quad_areas(const cos::Document& document, const cos::Dictionary& annotation) {
  std::vector<Rect> areas;
  const cos::Object* stored = annotation.get("QuadPoints");
  if (!stored) return areas;
  const cos::ObjectPtr value = document.resolve(*stored);
  const cos::Array* items = value->as_array();
  if (!items) return areas;
  std::vector<double> n;
  for (const cos::Object& item : *items) {
    const cos::ObjectPtr number = document.resolve(item);
    n.push_back(number->as_number().value_or(NAN));
  }
  for (std::size_t start = 0; start + 8 <= n.size(); start += 8) {
    Rect r{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (std::size_t k = start; k < start + 8; k += 2) {
      r = {std::fmin(r[0], n[k]), std::fmin(r[1], n[k + 1]), std::fmax(r[2], n[k]), std::fmax(r[3], n[k + 1])};
    }
    if (std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(r[3]))
      areas.push_back(r);
  }
  return areas;
}

std::vector<Annotation> page_annotations(const cos::Document& document, std::uint64_t page) {
  std::vector<Annotation> out;
  auto entry = page_entry(document, page);
  if (!entry) return out;
  const cos::Object* annots = entry->dictionary.get("Annots");
  if (!annots) return out;
  const cos::ObjectPtr list = document.resolve(*annots);
  const cos::Array* items = list->as_array();
  if (!items) return out;
  for (const cos::Object& item : *items) {
    const cos::ObjectPtr value = document.resolve(item);
    const cos::Dictionary* dict = dictionary_of(*value);
    if (!dict) continue;
    const cos::Object* subtype = dict->get("Subtype");
    if (!subtype) continue;
    const cos::ObjectPtr name = document.resolve(*subtype);
    const std::optional<std::string_view> kind = name->as_name();
    if (!kind) continue;
    Annotation annotation;
    annotation.subtype = std::string(*kind);
    if (*kind == "Widget") annotation.field = field_name(document, *dict);
    annotation.areas = quad_areas(document, *dict);
    if (annotation.areas.empty()) {
      if (const std::optional<Rect> rect = rect_of(document, dict->get("Rect"))) annotation.areas.push_back(*rect);
    }
    if (!annotation.areas.empty()) out.push_back(std::move(annotation));
  }
  return out;
}

std::vector<std::string> covered_fields(std::span<const Annotation> annotations, std::span<const Rect> new_boxes,
                                        std::span<const Rect> old_boxes) {
  std::vector<std::string> out;
  for (const Annotation& annotation : annotations) {
    if (annotation.subtype != "Widget") continue;
    const Rect& area = annotation.areas.front();
    if (!any_covers(new_boxes, area) || any_covers(old_boxes, area)) continue;
    out.push_back(annotation.field.empty() ? std::string("a form field")
                                           : fmt::format("form field {}", quote(annotation.field)));
  }
  return out;
}

// The page's edges the new text reaches past, with the text that lies
// wholly outside the page.
std::optional<std::string> past_page_edge(const pages::Rect& page, std::span<const PageTextRun> after,
                                          const std::vector<bool>& drawn) {
  std::array<bool, 4> past{};
  std::string lost;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (!drawn[i] || blank(after[i].text)) continue;
    const Rect box = drawn_box(after[i]);
    past[0] = past[0] || box[0] < page.x0 - kCoverTolerance;
    past[1] = past[1] || box[1] < page.y0 - kCoverTolerance;
    past[2] = past[2] || box[2] > page.x1 + kCoverTolerance;
    past[3] = past[3] || box[3] > page.y1 + kCoverTolerance;
    const bool outside = box[2] <= page.x0 || box[0] >= page.x1 || box[3] <= page.y0 || box[1] >= page.y1;
    if (outside) lost += (lost.empty() ? "" : " ") + after[i].text;
  }
  static constexpr std::array<std::string_view, 4> kEdges = {"left", "bottom", "right", "top"};
  std::vector<std::string_view> edges;
  for (std::size_t k = 0; k < 4; ++k) {
    if (past[k]) edges.push_back(kEdges[k]);
  }
  if (edges.empty()) return std::nullopt;
  std::string named;
  for (std::size_t k = 0; k < edges.size(); ++k) {
    named += k == 0 ? "" : (k + 1 == edges.size() ? " and " : ", ");
    named += edges[k];
  }
  std::string sentence = fmt::format("the page's {} {}", named, edges.size() == 1 ? "edge" : "edges");
  if (!lost.empty()) {
    sentence += fmt::format(" ({} is off the page, where no reader shows it)", quote(lost));
  } else {
    sentence += " (the text is cut there)";
  }
  return sentence;
}

// The paragraph the new text runs toward below its box: the nearest one
// under the item that shares some of its width.
std::optional<std::string> paragraph_below(const EditedItem& before) {
  const Rect& box = before.item.rect;
  std::optional<std::size_t> best;
  for (std::size_t k = 0; k < before.paragraphs.size(); ++k) {
    const TextBlock& other = before.paragraphs[k];
    if (!before.line && k == before.index) continue;
    if (other.rect[3] > box[1] + kCoverTolerance || overlap(box[0], box[2], other.rect[0], other.rect[2]) <= 0)
      continue;
    if (!best || other.rect[3] > before.paragraphs[*best].rect[3]) best = k;
  }
  if (!best) return std::nullopt;
  return fmt::format("paragraph {} ({})", *best + 1, quote(before.paragraphs[*best].text));
}

std::string joined(std::span<const std::string> parts) {
  std::string out;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    out += k == 0 ? "" : (k + 1 == parts.size() ? " and " : ", ");
    out += parts[k];
  }
  return out;
}

// How far the new text of a line edit (`new_boxes`) reaches past the right
// edge of its paragraph, a paragraph of more rows (or past the old line's
// end, when that lay further), and the paragraph's index; none when it
// stays within it. A line of its own may grow into the space beside it.
std::optional<std::pair<double, std::size_t>> past_paragraph_edge(const EditedItem& before,
                                                                  std::span<const Rect> new_boxes) {
  if (!before.line || before.item.lines.empty()) return std::nullopt;
  const std::uint64_t line = before.item.lines.front();
  for (std::size_t k = 0; k < before.paragraphs.size(); ++k) {
    const TextBlock& paragraph = before.paragraphs[k];
    if (paragraph.rows.size() < 2 || std::ranges::find(paragraph.lines, line) == paragraph.lines.end())
      continue;
    const double edge = std::max(paragraph.rect[2], before.item.rect[2]);
    double right = -std::numeric_limits<double>::infinity();
    for (const Rect& box : new_boxes) right = std::max(right, box[2]);
    if (right > edge + kCoverTolerance) return std::pair{right - edge, k};
    return std::nullopt;
  }
  return std::nullopt;
}

// How far the new text of a line edit that is a paragraph of its own
// reaches past the end of the rows around it, or, with none, past the
// page's right margin (as far from the page's right edge as the page's
// leftmost text is from its left edge), or the old line's end when that
// lay further; and whether that edge is the rows'. None when it stays
// within it or the line is a row of a longer paragraph.
struct PastEdge {
  double by = 0;
  bool rows = false;
};
std::optional<PastEdge> past_lone_line_edge(const EditedItem& before, const pages::Rect& page_box,
                                            std::span<const Rect> new_boxes) {
  if (!before.line || before.item.lines.empty()) return std::nullopt;
  const std::uint64_t line = before.item.lines.front();
  if (line >= before.runs.size()) return std::nullopt;
  for (const TextBlock& paragraph : before.paragraphs) {
    if (paragraph.rows.size() >= 2 && std::ranges::find(paragraph.lines, line) != paragraph.lines.end())
      return std::nullopt;
  }
  const auto place = text_regions::styled::row_place(before.runs, line, (page_box.x0 + page_box.x1) * 0.5);
  const bool rows = std::isfinite(place.edge);
  double edge = place.edge;
  if (!rows) {
    double leftmost = std::numeric_limits<double>::infinity();
    for (const PageTextRun& run : before.runs) {
      for (const auto& box : run.word_boxes) leftmost = std::min(leftmost, box[0]);
    }
    if (!std::isfinite(leftmost)) return std::nullopt;
    edge = page_box.x1 - (leftmost - page_box.x0);
  }
  edge = std::max(edge, before.item.rect[2]);
  double right = -std::numeric_limits<double>::infinity();
  for (const Rect& box : new_boxes) right = std::max(right, box[2]);
  if (right > edge + kCoverTolerance) return PastEdge{right - edge, rows};
  return std::nullopt;
}

std::optional<std::string> growth_notice(const EditedItem& before, const cos::Document& after_document,
                                         std::span<const PageTextRun> after, const std::vector<bool>& drawn,
                                         std::span<const Annotation> annotations) {
  const DraftLayout draft = draft_layout(before.item, before.runs, after);
  if (!draft.overflow) return std::nullopt;
  std::vector<Rect> new_boxes;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (drawn[i] && !blank(after[i].text)) new_boxes.push_back(drawn_box(after[i]));
  }
  std::vector<Rect> old_boxes;
  for (const std::uint64_t line : before.item.lines) {
    if (line < before.runs.size() && !blank(before.runs[line].text)) old_boxes.push_back(drawn_box(before.runs[line]));
  }
  std::vector<std::string> covered = covered_text(before, after, drawn, new_boxes, old_boxes);
  for (std::string& field : covered_fields(annotations, new_boxes, old_boxes)) covered.push_back(std::move(field));
  std::optional<PastEdge> past_margin;
  if (auto entry = page_entry(after_document, before.page)) {
    const pages::Rect page_box = pages::page_box(entry->dictionary, after_document);
    if (auto edge = past_page_edge(page_box, after, drawn)) covered.push_back(std::move(*edge));
    past_margin = past_lone_line_edge(before, page_box, new_boxes);
  }
  const double below = before.item.rect[1] - draft.draft_rect[1];
  const bool lower = below > kCoverTolerance;
  const auto past = past_paragraph_edge(before, new_boxes);
  if (covered.empty() && !lower && !past && !past_margin) return std::nullopt;

  std::string sentence = fmt::format("the new text of {} needs more room than its box", item_name(before));
  std::vector<std::string> how;
  if (lower) how.push_back(fmt::format("it reaches {:.1f} pt below it", below));
  if (past)
    how.push_back(
        fmt::format("it runs {:.1f} pt past the right edge of paragraph {}", past->first, past->second + 1));
  if (past_margin)
    how.push_back(
        fmt::format("it runs {:.1f} pt past {}", past_margin->by,
                    past_margin->rows ? "the end of the rows around it" : "the page's right margin"));
  if (!how.empty()) sentence += " (" + joined(how) + ")";
  if (!covered.empty()) {
    sentence += " and now lies over " + joined(covered);
  } else if (!lower) {
    sentence += " and now lies in the space beside it";
  } else if (const std::optional<std::string> next = paragraph_below(before)) {
    sentence += " and fills the space before " + *next;
  }
  return sentence + "; the page's other text was not moved";
}

std::string_view markup_name(std::string_view subtype) {
  if (subtype == "Highlight") return "highlight";
  if (subtype == "Underline") return "underline";
  if (subtype == "Squiggly") return "squiggly underline";
  if (subtype == "StrikeOut") return "strike-out";
  return {};
}

bool centre_within(const Rect& word, std::span<const Rect> areas) {
  const double x = (word[0] + word[2]) * 0.5;
  const double y = (word[1] + word[3]) * 0.5;
  return std::ranges::any_of(areas, [&](const Rect& a) {
    return x >= a[0] - kCoverTolerance && x <= a[2] + kCoverTolerance && y >= a[1] - kCoverTolerance &&
           y <= a[3] + kCoverTolerance;
  });
}

std::vector<Word> marked_words(std::span<const PageTextRun> runs, const std::vector<bool>& chosen,
                               std::span<const Rect> areas) {
  std::vector<Word> words;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!chosen[i]) continue;
    for (Word& word : words_of(runs[i])) {
      if (centre_within(word.box, areas)) words.push_back(std::move(word));
    }
  }
  return words;
}

// A marked word drawn further from its old place than this (points, any
// edge) is no longer the word the markup marks: its highlight or line is
// off it by as much.
constexpr double kMarkedShift = 1.0;

// The same words at the same places.
bool same_marked(const std::vector<Word>& was, const std::vector<Word>& now) {
  return std::ranges::equal(was, now, [](const Word& a, const Word& b) {
    return a.text == b.text && std::ranges::all_of(std::array{0, 1, 2, 3}, [&](int k) {
             return std::abs(a.box[k] - b.box[k]) <= kMarkedShift;
           });
  });
}

std::vector<std::string> markup_notices(const EditedItem& before, std::span<const PageTextRun> after,
                                        const std::vector<bool>& drawn, std::span<const Annotation> annotations) {
  std::vector<bool> own(before.runs.size(), false);
  for (const std::uint64_t line : before.item.lines) {
    if (line < own.size()) own[line] = true;
  }
  std::vector<std::string> out;
  for (const Annotation& annotation : annotations) {
    const std::string_view kind = markup_name(annotation.subtype);
    if (kind.empty()) continue;
    const std::vector<Word> was = marked_words(before.runs, own, annotation.areas);
    if (was.empty() || same_marked(was, marked_words(after, drawn, annotation.areas))) continue;
    std::string words;
    for (const Word& w : was) words += (words.empty() ? "" : " ") + w.text;
    out.push_back(fmt::format(
        "the {} over {} no longer marks the same words: the text under it was rewritten and the {} was not "
        "moved",
        kind, quote(words), kind));
  }
  return out;
}
// How far a run's box reaches outside the clip it is drawn in (0 inside
// it, or without a clip).
double outside_clip(const PageTextRun& run) {
  if (!run.clip) return 0;
  const auto& clip = *run.clip;
  const Rect box = drawn_box(run);
  return std::max({0.0, clip[0] - box[0], box[2] - clip[2], clip[1] - box[1], box[3] - clip[3]});
}

// New text that reaches further outside its clipping area than the old
// text did is hidden there: every reader cuts it off.
std::optional<std::string> clip_notice(const EditedItem& before, std::span<const PageTextRun> after,
                                       const std::vector<bool>& drawn) {
  double was = 0;
  for (const std::uint64_t line : before.item.lines) {
    if (line < before.runs.size() && !blank(before.runs[line].text))
      was = std::fmax(was, outside_clip(before.runs[line]));
  }
  double now = 0;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (drawn[i] && !blank(after[i].text)) now = std::fmax(now, outside_clip(after[i]));
  }
  if (now <= was + kCoverTolerance) return std::nullopt;
  return fmt::format(
      "the new text of {} runs {:.1f} pt outside the clipping area it is drawn in, and what lies outside it "
      "is hidden",
      item_name(before), now);
}

}  // namespace

std::expected<EditedItem, Error> item_before_edit(const cos::Document& document, std::uint64_t page,
                                                  std::uint64_t index, bool line) {
  EditedItem before;
  before.page = page;
  before.index = index;
  before.line = line;
  auto runs = page_text_runs(document, page);
  if (!runs) return std::unexpected(std::move(runs.error()));
  before.runs = std::move(*runs);
  auto paragraphs = page_paragraphs(document, page);
  if (!paragraphs) return std::unexpected(std::move(paragraphs.error()));
  before.paragraphs = std::move(*paragraphs);
  if (line) {
    if (index >= before.runs.size()) return std::unexpected(Error::message("the line is not on the page"));
    before.item.lines = {index};
    before.item.rows = {{index}};
    before.item.rect = drawn_box(before.runs[index]);
    before.item.text = before.runs[index].text;
  } else {
    if (index >= before.paragraphs.size())
      return std::unexpected(Error::message("the paragraph is not on the page"));
    before.item = before.paragraphs[index].clone();
  }
  return before;
}

std::vector<std::string> edit_notices(const EditedItem& before, const cos::Document& after_document) {
  auto after = page_text_runs(after_document, before.page);
  if (!after) return {};
  const std::vector<bool> drawn = rewritten_runs(before.item, before.runs, *after);
  const std::vector<Annotation> annotations = page_annotations(after_document, before.page);
  std::vector<std::string> out;
  if (auto growth = growth_notice(before, after_document, *after, drawn, annotations))
    out.push_back(std::move(*growth));
  if (auto clipped = clip_notice(before, *after, drawn)) out.push_back(std::move(*clipped));
  for (std::string& notice : markup_notices(before, *after, drawn, annotations)) out.push_back(std::move(notice));
  return out;
}

}  // namespace vexa::edit
