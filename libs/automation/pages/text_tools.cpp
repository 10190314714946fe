/*
 * Answers the text_extract, text_word_count and text_find tools from the text of a document's
 * pages. Extraction and counting choose their pages through page_selection; the search runs on
 * from a start page. Extraction and search fetch texts in batches of growing size, stop at a
 * limit, and answer a next object whose fields the caller passes back as arguments to go on.
 * Counting works through one snapshot of the document in a single pass and has no such cursor.
 * Page numbers are 0-based inside and 1-based in answers.
 */
#include "automation/pages/text_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/coordinates.hpp"
#include "automation/documents/documents.hpp"
#include "automation/json_values.hpp"
#include "automation/pages/page_args.hpp"
#include "automation/pages/page_text.hpp"
#include "cos/utf8.hpp"
#include "engine/review/broken_words.hpp"
#include "engine/review/review.hpp"
#include "render/text/queries.hpp"

namespace vexa::automation::pages {

using nlohmann::json;

namespace {

// The `doc` and `pages` arguments: the document's id and the 0-based pages,
// every page in order when `pages` is absent.
struct PageSelection {
  std::uint64_t id = 0;
  std::vector<std::uint64_t> pages;
};

// resolve_doc_id must succeed first, since the result of session.find is dereferenced untested.
// The pages argument is read twice: first to see whether it is there and well formed, then by
// pages_arg, whose list is the one used.
std::expected<PageSelection, ToolError> page_selection(const engine::Session& session, const json& args) {
  auto id = documents::resolve_doc_id(session, args);
  if (!id) return std::unexpected(id.error());
  auto numbers = args::opt_int_list(args, "pages");
  if (!numbers) return std::unexpected(numbers.error());
  PageSelection selection{*id, {}};
  if (*numbers) {
    auto listed = pages_arg(session, args);
    if (!listed) return std::unexpected(listed.error());
    selection.pages = std::move(*listed);
  } else {
    const std::size_t count = session.find(*id)->page_count();
    selection.pages.reserve(count);
    for (std::uint64_t page = 0; page < count; ++page) selection.pages.push_back(page);
  }
  return selection;
}

// A switch read directly: absent or null is false.
std::expected<bool, ToolError> switch_arg(const json& args, std::string_view name) {
  const json* value = args::member(args, name);
  if (!value) return false;
  if (!value->is_boolean()) return std::unexpected(args::type_error(name, args::TRUE_OR_FALSE));
  return value->get<bool>();
}

// An integer read directly: absent or null gives none.
std::expected<std::optional<std::int64_t>, ToolError> integer_arg(const json& args, std::string_view name) {
  const json* value = args::member(args, name);
  if (!value) return std::nullopt;
  const std::optional<std::int64_t> number = args::as_integer(*value);
  if (!number) return std::unexpected(args::type_error(name, args::AN_INTEGER));
  return number;
}

// Compares b with the room left below the maximum before adding, so the sum never wraps. With a
// two below the maximum and b = 3, the room is 2 and the maximum is returned.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

json counts_json(const engine::review::WordCounts& count) {
  return json{{"characters", count.characters},
              {"characters_without_spaces", count.characters_without_spaces},
              {"words", count.words}};
}

}  // namespace

// The bool tells whether anything was cut off. The text may come out shorter than limit, as a
// character is not split.
std::pair<std::string, bool> cut_at_char_boundary(std::string_view text, std::size_t limit) {
  const std::size_t end = cos::utf8_cut(text, limit);
  return {std::string(text.substr(0, end)), end < text.size()};
}

namespace {

// The first byte at or after `offset` that begins a UTF-8 character (or the
// end of the text).
std::size_t char_start(std::string_view text, std::size_t offset) {
  // An offset past the end is brought back to it. Continuation bytes begin with the bits 10, so
  // offset 1 inside a two-byte character moves on to 2.
  offset = std::min(offset, text.size());
  while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) ++offset;
  return offset;
}

}  // namespace

// Spends a byte budget on the pages in order. With max_bytes 10 and two pages of 6 and 8 ASCII
// bytes, the first is answered whole, the second gives 4 bytes marked truncated, and next names
// that page with offset 4.
JsonAnswer text_extract(engine::Session& session, const json& args) {
  auto selection = page_selection(session, args);
  if (!selection) return std::unexpected(selection.error());
  const bool listed = args::member(args, "pages") != nullptr;
  auto rect = args::rect(args);
  if (!rect) return std::unexpected(rect.error());
  std::optional<render::text::ViewRect> area;
  if (*rect) {
    const auto& r = **rect;
    area = render::text::ViewRect{static_cast<float>(r[0]), static_cast<float>(r[1]),
                                  static_cast<float>(r[2]), static_cast<float>(r[3])};
  }
  auto start_value = args::opt_int_from(args, "start_page", 1);
  if (!start_value) return std::unexpected(start_value.error());
  std::size_t first = 0;
  if (*start_value) {
    // The cursor goes on either by start_page or by a pages list, so a call may give only one of
    // them.
    if (listed) return std::unexpected(ToolError::invalid(kStartPageWithPages));
    const std::size_t count = selection->pages.size();
    if (static_cast<std::uint64_t>(**start_value) > count) {
      return std::unexpected(ToolError::invalid(
          fmt::format("start_page {} is out of range: the document has {} pages", **start_value, count)));
    }
    first = static_cast<std::size_t>(**start_value - 1);
  }
  auto offset_value = args::opt_int_from(args, "offset", 0);
  if (!offset_value) return std::unexpected(offset_value.error());
  const auto offset = static_cast<std::uint64_t>(offset_value->value_or(0));
  auto budget_value = args::opt_int_from(args, "max_bytes", 1);
  if (!budget_value) return std::unexpected(budget_value.error());
  // Every answer stays bounded whatever is asked: a larger budget is lowered.
  const std::uint64_t budget =
      std::min(static_cast<std::uint64_t>(budget_value->value_or(kDefaultExtractBytes)), kMaxExtractBytes);

  json pages = json::array();
  std::uint64_t used = 0;
  std::optional<json> next;
  // Where the answer stops: the position in the selection and the bytes of
  // that page's text already answered.
  const auto stop_at = [&](std::size_t position, std::uint64_t answered) {
    // The stopped page comes first in either form, because an offset applies only to the first
    // page of a call. The rect is not part of the cursor: the caller has to repeat it, as the
    // offset counts bytes of the text left after that filter. Setting next also ends the outer
    // loop.
    json cursor = json::object();
    if (listed) {
      json rest = json::array();
      for (std::size_t k = position; k < selection->pages.size(); ++k)
        rest.push_back(selection->pages[k] + 1);
      cursor["pages"] = std::move(rest);
    } else {
      cursor["start_page"] = selection->pages[position] + 1;
    }
    if (answered > 0) cursor["offset"] = answered;
    next = std::move(cursor);
  };
  // Starting small keeps the reading low when the budget is soon spent.
  std::size_t batch_size = kFirstFindBatch;
  for (std::size_t position = first; position < selection->pages.size() && !next;) {
    const std::size_t end = position + std::min(batch_size, selection->pages.size() - position);
    const std::span<const std::uint64_t> batch(selection->pages.data() + position, end - position);
    auto texts = page_texts(session, selection->id, batch);
    if (!texts) return std::unexpected(texts.error());
    for (std::size_t i = 0; i < texts->size(); ++i, ++position) {
      const render::text::PageText& text = *(*texts)[i];
      std::string content;
      if (area) {
        const std::vector<std::size_t> inside = render::text::glyphs_in_rect(text, *area);
        content = render::text::text_of_selection(text, inside);
      } else {
        content = render::text::text_of_range(text, 0, text.glyphs.size());
      }
      // An offset inside a character is moved forward to the next one, and the moved value is what
      // the entry and the cursor report.
      const std::size_t from = position == first ? char_start(content, offset) : 0;
      const std::string_view rest = std::string_view(content).substr(from);
      // used grows only by texts that fit into room, so this cannot go below zero.
      const std::uint64_t room = budget - used;
      // A spent budget ends the answer before the next page that has text.
      if (room == 0 && !rest.empty()) {
        stop_at(position, from);
        break;
      }
      json entry{{"page", selection->pages[position] + 1}};
      if (from > 0) entry["offset"] = from;
      // A page without text fits even a spent budget, so it gets its row and does not end the
      // answer.
      if (rest.size() <= room) {
        entry["text"] = std::string(rest);
        used += rest.size();
        pages.push_back(std::move(entry));
        continue;
      }
      // The page does not fit: as much of it as the budget holds, cut at a
      // character boundary, and at least one character.
      std::size_t cut = cos::utf8_cut(rest, static_cast<std::size_t>(room));
      // A budget smaller than the next character would otherwise answer nothing and a cursor at
      // the same place, and the caller would never get further. With room for 2 bytes, a
      // three-byte character is answered whole, one byte over the budget.
      if (cut == 0) cut = std::max<std::size_t>(char_start(rest, 1), 1);
      entry["text"] = std::string(rest.substr(0, cut));
      entry["truncated"] = true;
      pages.push_back(std::move(entry));
      stop_at(position, from + cut);
      break;
    }
    batch_size = std::min(batch_size * 2, kMaxFindBatch);
  }
  json answer{{"pages", std::move(pages)}, {"truncated", next.has_value()}};
  if (next) answer["next"] = std::move(*next);
  return answer;
}

// Unlike in text_find, a page that cannot be read fails the whole call, so the total never
// silently leaves one out.
JsonAnswer text_word_count(engine::Session& session, const json& args) {
  auto selection = page_selection(session, args);
  if (!selection) return std::unexpected(selection.error());
  auto tables = switch_arg(args, "exclude_tables");
  if (!tables) return std::unexpected(tables.error());
  auto code = switch_arg(args, "exclude_code");
  if (!code) return std::unexpected(code.error());
  auto images = args::opt_bool(args, "exclude_images");
  if (!images) return std::unexpected(images.error());
  const bool exclude_tables = *tables;
  const bool exclude_code = *code;
  const bool exclude_images = images->value_or(false);

  const engine::JobSnapshot snapshot = engine::job_snapshot(*session.find(selection->id));
  // The exclusions and the renderer both read the snapshot's bytes, so the pages are checked
  // against its count. All are checked before the first is counted.
  for (std::uint64_t page : selection->pages) {
    if (page >= snapshot.page_count) {
      return std::unexpected(ToolError::failed("the word-count page range is out of bounds"));
    }
  }

  engine::review::ContentExclusions exclusions;
  if (exclude_tables || exclude_code || exclude_images) {
    auto found = engine::review::excluded_marked_content(
        snapshot.bytes, engine::review::ExclusionKinds{exclude_tables, exclude_code, exclude_images});
    if (!found) return std::unexpected(ToolError::failed_owned(std::move(found.error())));
    exclusions = std::move(*found);
  }

  render::RenderSession renderer(snapshot.bytes, snapshot.source);
  json pages = json::array();
  engine::review::WordCounts total;
  std::uint64_t without_text = 0;
  std::set<std::uint64_t> counted;
  for (std::uint64_t page : selection->pages) {
    // A page listed twice is counted once: pages 2, 2, 3 give two rows. The erase below relies on
    // this, since a second visit would no longer find the page's exclusions.
    if (!counted.insert(page).second) continue;
    render::text::TextExclusions entry;
    if (auto it = exclusions.pages.find(page); it != exclusions.pages.end()) {
      entry.excluded_mcids.insert(it->second.begin(), it->second.end());
      exclusions.pages.erase(it);
    }
    // The switches are set for every page counted, also for one with no entry in exclusions.
    entry.exclude_tables = exclude_tables;
    entry.exclude_code = exclude_code;
    entry.exclude_images = exclude_images;
    auto text = renderer.page_text(page, entry);
    if (!text)
      return std::unexpected(ToolError::failed_owned(fmt::format("page {}: {}", page + 1, text.error())));
    // Stands in where the renderer gives no text, so that such a page takes the same path and
    // still gets its row.
    const render::text::PageText empty;
    const render::text::PageText& page_text = *text ? **text : empty;
    const engine::review::WordCounts count =
        engine::review::word_count(render::text::text_of_range(page_text, 0, page_text.glyphs.size()));
    // Only white space left means the page has no text.
    if (count.characters_without_spaces == 0) ++without_text;
    total.words = saturating_add(total.words, count.words);
    total.characters = saturating_add(total.characters, count.characters);
    total.characters_without_spaces =
        saturating_add(total.characters_without_spaces, count.characters_without_spaces);
    pages.push_back(json{{"counts", counts_json(count)}, {"page", page + 1}});
  }
  return json{{"pages", std::move(pages)},
              {"pages_without_text", without_text},
              {"total", counts_json(total)},
              {"unclassified_structure", exclusions.unclassified}};
}

// Asks each page for one match more than it can list, so next appears only when a match is left.
// With limit 2 and five matches on a page, three are asked for, two are listed and next says skip
// 2. The following call asks for five, passes over two, lists two and answers skip 4.
JsonAnswer text_find(engine::Session& session, const json& args) {
  auto id = documents::resolve_doc_id(session, args);
  if (!id) return std::unexpected(id.error());
  auto query = args::require_str(args, "query");
  if (!query) return std::unexpected(query.error());
  // Characters are counted by their first bytes, as the schema's maxLength
  // counts them.
  const auto characters = static_cast<std::size_t>(
      std::ranges::count_if(*query, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  if (characters == 0) return std::unexpected(ToolError::invalid("query must not be empty"));
  if (characters > kMaxFindQueryLength) {
    return std::unexpected(
        ToolError::invalid(fmt::format("query must be at most {} characters", kMaxFindQueryLength)));
  }
  auto limit_value = args::opt_int_from(args, "limit", 1);
  if (!limit_value) return std::unexpected(limit_value.error());
  // Every answer stays bounded whatever the limit: beyond kMaxFindMatches
  // the search stops as it would at that limit and answers `next`.
  const std::uint64_t limit =
      std::min(static_cast<std::uint64_t>(limit_value->value_or(kDefaultFindLimit)), kMaxFindMatches);

  const std::size_t page_count = session.find(*id)->page_count();
  auto start_value = integer_arg(args, "start_page");
  if (!start_value) return std::unexpected(start_value.error());
  std::uint64_t start = 0;
  if (*start_value) {
    const std::int64_t number = **start_value;
    if (number < 1 || static_cast<std::uint64_t>(number) > page_count) {
      return std::unexpected(ToolError::invalid(
          fmt::format("start_page {} is out of range: the document has {} pages", number, page_count)));
    }
    start = static_cast<std::uint64_t>(number - 1);
  }
  auto skip_value = args::opt_int_from(args, "skip", 0);
  if (!skip_value) return std::unexpected(skip_value.error());
  const std::uint64_t skip = static_cast<std::uint64_t>(skip_value->value_or(0));

  // Folded once for every page searched.
  const render::text::SearchPattern pattern = render::text::search_pattern(*query, false);
  json matches = json::array();
  json warnings = json::array();
  // Counts the matches listed in this answer, not the skipped ones. It never exceeds limit, so
  // limit - found cannot wrap.
  std::uint64_t found = 0;
  std::uint64_t warning_count = 0;
  std::optional<json> next;
  std::size_t batch_size = kFirstFindBatch;
  for (std::uint64_t first = start; first < page_count && !next;) {
    const std::uint64_t end = first + std::min<std::uint64_t>(batch_size, page_count - first);
    std::vector<std::uint64_t> batch;
    for (std::uint64_t page = first; page < end; ++page) batch.push_back(page);
    // An error here ends the call. The failure of a single page comes inside its own result, at
    // the same index as the page has in batch.
    auto results = text_workers(session, *id, batch);
    if (!results) return std::unexpected(results.error());

    for (std::size_t i = 0; i < batch.size() && !next; ++i) {
      const std::uint64_t page = batch[i];
      const PageTextResult& result = (*results)[i];
      if (!result) {
        // An unreadable page does not stop the search. Each one is counted, but only the first
        // kMaxFindWarnings are described; a single one already makes complete false.
        ++warning_count;
        if (warnings.size() < kMaxFindWarnings) {
          auto [message, cut] = cut_at_char_boundary(result.error(), kMaxWarningBytes);
          warnings.push_back(
              json{{"error", std::move(message)}, {"error_truncated", cut}, {"page", page + 1}});
        }
        continue;
      }
      const render::text::PageText& page_text = **result;
      // Read with the words a hyphen broke at a line's end whole.
      const engine::review::JoinedPageText joined =
          engine::review::join_broken_words(page_text, session.find(*id)->pages()[page]);
      // Matches are glyph ranges of the joined text, while the boxes come from page_text. The two
      // must not share indexes: page_ranges translates from one to the other.
      const render::text::PageText& text = joined.text;
      // skip belongs to the start page alone; later pages begin at their first match.
      const std::uint64_t passed = page == start ? skip : 0;
      // One match beyond what the limit leaves tells whether more follow.
      std::uint64_t wanted = saturating_add(saturating_add(passed, limit - found), 1);
      // size_t may be narrower than 64 bits, so the number is lowered before the cast.
      wanted = std::min<std::uint64_t>(wanted, std::numeric_limits<std::size_t>::max());
      const std::vector<render::text::GlyphRange> ranges =
          render::text::find_in_page(text, pattern, false, static_cast<std::size_t>(wanted));
      // A skip beyond the matches found is lowered to their number: the page then adds nothing and
      // the search goes on.
      for (std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(passed, ranges.size()));
           n < ranges.size(); ++n) {
        // Reached only by a match that no longer fits. If the limit is used up by a page's last
        // match, the search goes on, asking later pages for one match each, and sets next only if
        // one turns up.
        if (found == limit) {
          next = json{{"skip", n}, {"start_page", page + 1}};
          break;
        }
        const render::text::GlyphRange& range = ranges[n];
        json rects = json::array();
        // A match can fall into several pieces, as with a word broken at a line's end, so it may
        // have more than one box.
        for (const render::text::GlyphRange& piece : engine::review::page_ranges(joined, range)) {
          for (const render::text::ViewRect& r :
               render::text::line_rects(page_text, piece.start, piece.end)) {
            rects.push_back(
                automation::json::rect_f64(coords::hundredths(coords::RectF32{r.x0, r.y0, r.x1, r.y1})));
          }
        }
        matches.push_back(json{{"page", page + 1},
                               {"rects", std::move(rects)},
                               {"text", render::text::text_of_range(text, range.start, range.end)}});
        ++found;
      }
    }
    first = end;
    batch_size = std::min(batch_size * 2, kMaxFindBatch);
  }

  const bool truncated = warnings.size() < warning_count;
  // complete means that every page from start_page to the end was searched and readable. It says
  // nothing of what start_page and skip passed over.
  json answer{{"complete", !next && warning_count == 0}, {"count", found},
              {"matches", std::move(matches)},           {"query", *query},
              {"warning_count", warning_count},          {"warnings_truncated", truncated},
              {"warnings", std::move(warnings)}};
  if (next) answer["next"] = std::move(*next);
  return answer;
}

}  // namespace vexa::automation::pages
