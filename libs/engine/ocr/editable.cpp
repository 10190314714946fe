/*
 * Turns recognition outcomes into a new document: editable_document checks the words, maps them
 * from each source page's visible box onto a blank page, and checks them again at their new
 * places. It then has the blank pages created, adds one shared font object and gives each page its
 * resources and, where it has words, a content stream. Pages, outcomes and created page nodes are
 * matched by zero-based page index throughout. write_result supplies the page geometry from the
 * session and passes the document on to be finished. The first failure ends the work and travels
 * back as text.
 */
#include "engine/ocr/editable.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "create/create.hpp"
#include "engine/saving.hpp"

namespace vexa::engine::ocr {

namespace {

// The checked words of outcomes, all together.
std::optional<std::string_view> editable_check(std::span<const PageOutcome> outcomes) {
  // The words of all pages go through one call, so whatever check_page_words tests holds for the
  // document as a whole and not page by page.
  std::vector<PageWord> all;
  for (const PageOutcome& outcome : outcomes) all.insert(all.end(), outcome.words.begin(), outcome.words.end());
  return ::vexa::ocr::check_page_words(all);
}

// The dictionary to edit in a page object, be it a plain dictionary or the one a stream carries.
// The pointer leads into `object`, so changes land there and it must not outlive it.
cos::Dictionary* editable_dictionary_of(cos::Object& object) {
  if (cos::Dictionary* dict = object.as_dictionary()) return dict;
  if (cos::Stream* stream = object.as_stream()) return &stream->dict;
  return nullptr;
}

// The page-tree node's /Kids of a new document: the catalog's /Pages
// node's array (or the array it refers to); none when a link is missing.
std::optional<cos::Array> editable_kids(const cos::Document& document) {
  // Each step needs the one before: trailer, catalog, page-tree node, array. The array is returned
  // as a copy, so the caller can replace objects in the document while walking it.
  const auto root = document.trailer.get_reference("Root");
  if (!root) return std::nullopt;
  const cos::ObjectPtr catalog = document.get_object(root->number, root->generation);
  const cos::Dictionary* catalog_dict = catalog->as_dictionary();
  if (!catalog_dict) return std::nullopt;
  const auto pages = catalog_dict->get_reference("Pages");
  if (!pages) return std::nullopt;
  const cos::ObjectPtr node = document.get_object(pages->number, pages->generation);
  const cos::Dictionary* node_dict = node->as_dictionary();
  if (!node_dict) return std::nullopt;
  const cos::Object* kids = node_dict->get("Kids");
  if (!kids) return std::nullopt;
  if (const cos::Array* array = kids->as_array()) return *array;
  if (const auto id = kids->as_reference()) {
    const cos::ObjectPtr target = document.get_object(id->number, id->generation);
    if (const cos::Array* array = target->as_array()) return *array;
  }
  return std::nullopt;
}

// kNoEditableWords, followed by why the pages were passed over when some
// were: "(page 1 was skipped: the page already contains text)", pages of
// one reason together ("pages 1, 3 were skipped: …"), at most
// kListedSkippedPages numbers a reason.
constexpr std::size_t kListedSkippedPages = 10;

// Groups the skipped pages by message, reasons in the order they first appear. The keys are views
// of the messages, so the outcomes must stay alive while the list is in use.
std::string no_words_message(std::span<const PageOutcome> outcomes) {
  std::vector<std::pair<std::string_view, std::vector<std::uint64_t>>> reasons;
  for (const PageOutcome& outcome : outcomes) {
    if (!outcome.message) continue;
    auto found = std::find_if(reasons.begin(), reasons.end(),
                              [&](const auto& reason) { return reason.first == *outcome.message; });
    if (found == reasons.end()) found = reasons.insert(reasons.end(), {*outcome.message, {}});
    // Outcomes count pages from 0, the message from 1.
    found->second.push_back(outcome.page + 1);
  }
  std::string text(kNoEditableWords);
  if (reasons.empty()) return text;
  text += " (";
  for (std::size_t r = 0; r < reasons.size(); ++r) {
    const auto& [reason, pages] = reasons[r];
    if (r > 0) text += "; ";
    text += pages.size() == 1 ? "page " : "pages ";
    for (std::size_t i = 0; i < pages.size() && i < kListedSkippedPages; ++i)
      text += fmt::format("{}{}", i == 0 ? "" : ", ", pages[i]);
    // Twelve pages with one reason give the first ten numbers, then "and 2 more".
    if (pages.size() > kListedSkippedPages)
      text += fmt::format(" and {} more", pages.size() - kListedSkippedPages);
    text += fmt::format(" {} skipped: {}", pages.size() == 1 ? "was" : "were", reason);
  }
  return text + ")";
}

}  // namespace

PageWord move_word_onto_page(const PageWord& word, const render::PageInfo& page) {
  // The lower bound keeps the divisions below finite for a box of no width or height.
  const float width = std::max(page.x1 - page.x0, 0.001f);
  const float height = std::max(page.y1 - page.y0, 0.001f);
  // Takes a point to fractions of the box, u from the left and v from the top, turns these
  // clockwise by the rotation and scales them to the displayed size. Example: box 0 to 200 by 0 to
  // 100, rotation 90, displayed 100 by 200. Point (0, 0) has u 0, v 1, is turned to (0, 0) and
  // lands at (0, 200), the top-left corner.
  const auto move = [&](double x, double y) -> std::pair<float, float> {
    const float u = (static_cast<float>(x) - page.x0) / width;
    const float v = (page.y1 - static_cast<float>(y)) / height;
    std::pair<float, float> shown{u, v};
    switch (page.rotation) {
      case 90: shown = {1 - v, u}; break;
      case 180: shown = {1 - u, 1 - v}; break;
      case 270: shown = {v, 1 - u}; break;
      // A rotation other than exactly 90, 180 or 270 counts as unturned.
      default: break;
    }
    return {shown.first * page.width, page.height - shown.second * page.height};
  };
  // The two edges are vectors from the origin, so their end points are moved and the moved origin
  // subtracted again; moving the vectors themselves would add the box offset. In the example
  // above, across (50, 0) from (0, 0) ends at (0, 150) and becomes (0, -50).
  const auto p0 = move(word.origin.x, word.origin.y);
  const auto p1 = move(word.origin.x + word.across.x, word.origin.y + word.across.y);
  const auto p2 = move(word.origin.x + word.up.x, word.origin.y + word.up.y);
  PageWord moved = word;
  moved.origin = {p0.first, p0.second};
  moved.across = {static_cast<double>(p1.first) - p0.first, static_cast<double>(p1.second) - p0.second};
  moved.up = {static_cast<double>(p2.first) - p0.first, static_cast<double>(p2.second) - p0.second};
  return moved;
}

std::expected<cos::Document, std::string> editable_document(std::span<const render::PageInfo> pages,
                                                            std::span<const PageOutcome> outcomes) {
  // Checks the words of every outcome, even those that are not placed later, and comes before the
  // test for no words, so its refusal wins.
  if (const auto refused = editable_check(outcomes)) return std::unexpected(std::string(*refused));
  const bool any_word = std::any_of(outcomes.begin(), outcomes.end(),
                                    [](const PageOutcome& outcome) { return !outcome.words.empty(); });
  if (!any_word) return std::unexpected(no_words_message(outcomes));

  std::vector<PageOutcome> moved(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // With several outcomes for one page the first counts, even when it has no words. A page
    // without an outcome keeps an empty entry, so `moved` stays in step with `pages`.
    const auto first = std::find_if(outcomes.begin(), outcomes.end(),
                                    [&](const PageOutcome& outcome) { return outcome.page == i; });
    if (first == outcomes.end()) continue;
    for (const PageWord& word : first->words) moved[i].words.push_back(move_word_onto_page(word, pages[i]));
  }
  // Moving changes the coordinates, so words that passed at their old places are tested again
  // before anything is created.
  if (const auto refused = editable_check(moved)) return std::unexpected(std::string(*refused));

  std::vector<create::PageSpec> specs(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    specs[i].width = pages[i].width;
    specs[i].height = pages[i].height;
  }
  auto built = create::document_from_pages(specs);
  if (!built) return std::unexpected(built.error().fmt());
  cos::Document document = std::move(*built);

  cos::Dictionary font;
  font.set("Type", cos::Object::name("Font"));
  font.set("Subtype", cos::Object::name("Type1"));
  font.set("BaseFont", cos::Object::name("Helvetica"));
  font.set("Encoding", cos::Object::name("WinAnsiEncoding"));
  const cos::ObjectId font_id = document.add_dictionary(std::move(font));

  const std::optional<cos::Array> kids = editable_kids(document);
  if (!kids) return document;
  // Kid i receives the words of moved[i]. This relies on the created page tree being one flat
  // array in the order of `specs`.
  for (std::size_t i = 0; i < kids->size(); ++i) {
    const auto id = (*kids)[i].as_reference();
    if (!id) continue;
    // The page is edited as a copy; the document changes only when replace_object stores it.
    cos::Object page = *document.get_object(id->number, id->generation);
    if (cos::Dictionary* dict = editable_dictionary_of(page)) {
      const cos::Object* own = dict->get("Resources");
      // Starts from the resources and fonts the page already has, so that adding SVHelv keeps the
      // other entries.
      cos::Dictionary resources = own && own->as_dictionary() ? *own->as_dictionary() : cos::Dictionary{};
      const cos::Object* own_fonts = resources.get("Font");
      cos::Dictionary fonts = own_fonts && own_fonts->as_dictionary() ? *own_fonts->as_dictionary() : cos::Dictionary{};
      fonts.set("SVHelv", cos::Object::reference(font_id));
      resources.set("Font", cos::Object::dictionary(std::move(fonts)));
      dict->set("Resources", cos::Object::dictionary(std::move(resources)));
      // A page that cannot be stored stays as it was.
      (void)document.replace_object(id->number, id->generation, std::move(page));
    }
    // A page without words has its font resources by now but gets no content stream.
    if (i >= moved.size() || moved[i].words.empty()) continue;
    const std::string content = ::vexa::ocr::write_visible_text_content(moved[i].words);
    cos::Dictionary stream_dict;
    stream_dict.set("SVMark", cos::Object::name("OCR"));
    const cos::ObjectId stream =
        document.add_object(cos::Object::stream(cos::Stream::flate(std::move(stream_dict), cos::as_bytes(content))));
    // Read afresh, because `page` was moved from above and the stored object now holds the new
    // resources.
    cos::Object again = *document.get_object(id->number, id->generation);
    if (cos::Dictionary* dict = editable_dictionary_of(again)) {
      dict->set("Contents", cos::Object::reference(stream));
      (void)document.replace_object(id->number, id->generation, std::move(again));
    }
  }
  return document;
}

// `outcomes` must number pages as the open document does, since its page list gives the sizes and
// boxes. Errors of building and finishing come back as their own text.
std::expected<SharedFile, std::string> write_result(const Session& session, std::uint64_t id,
                                                    std::span<const PageOutcome> outcomes) {
  const OpenDocument* open = session.find(id);
  if (!open) return std::unexpected(std::string("no such document"));
  auto document = editable_document(open->pages(), outcomes);
  if (!document) return std::unexpected(std::move(document.error()));
  auto finished = finish_document(session, *document);
  if (!finished) return std::unexpected(finished.error().fmt());
  return *finished;
}

}  // namespace vexa::engine::ocr
