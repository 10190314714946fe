// Page texts for tools: the extraction of listed pages, on worker threads
// when there are enough of them, and the storing of what was extracted in
// the session's cache.
#include "automation/pages/page_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>

#include "automation/pages/render_tools.hpp"
#include "cos/read_recorder.hpp"
#include "pages/page_tree.hpp"
#include "render/text/capture.hpp"

namespace vexa::automation {

namespace util {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
    return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

}  // namespace

std::uint64_t page_text_size(const render::text::PageText& text) {
  std::uint64_t size = kPageTextBaseBytes;
  size = saturating_add(size, saturating_mul(kGlyphBytes, text.glyphs.capacity()));
  size = saturating_add(size, saturating_mul(kLineIdBytes, text.line_ids.capacity()));
  size = saturating_add(size, text.space_before.capacity());
  for (const render::text::Glyph& glyph : text.glyphs) size = saturating_add(size, glyph.text.capacity());
  return size;
}

void cache_store(engine::PageTextCache& cache, std::uint64_t document, std::uint64_t page,
                 const cos::SharedBuffer& bytes, std::shared_ptr<const render::text::PageText> text) {
  cache_remove(cache, document, page);
  const std::uint64_t size = page_text_size(*text);
  if (size > cache.budget) return;
  while (!cache.order.empty() &&
         (cache.budget - size < cache.total || cache.entries.size() >= engine::PageTextCache::kMaxEntries)) {
    const engine::PageTextCache::Key oldest = cache.order.begin()->second;
    cache_remove(cache, oldest.first, oldest.second);
  }
  const std::uint64_t tick = map_clear(cache);
  const engine::PageTextCache::Key key{document, page};
  cache.entries[key] = engine::PageTextCache::Entry{bytes, std::move(text), size, tick};
  cache.order[tick] = key;
  cache.total = saturating_add(cache.total, size);
}

}  // namespace util

namespace pages {

namespace {

using Text = std::shared_ptr<const render::text::PageText>;

// The render session a job makes for itself: the default view options but
// for the system-font setting, so that texts match the document's display.
render::RenderSource worker_source(const engine::OpenDocument& document) {
  render::RenderSource source;
  source.system_font_fallback = document.render_source.system_font_fallback;
  return source;
}

using Extracted = std::vector<std::pair<std::uint64_t, PageTextResult>>;

// The most objects one page's reads may list; a page that reads more keeps
// its text only for the bytes it was read from.
constexpr std::size_t kMaxPageReads = 20'000;

// Whether every reader finds the same pages at the same places in the
// index: no limit stopped the walk, no page is named twice or written
// inside /Kids, no kid is skipped and every /Count is right.
bool places_agree(const vexa::pages::PageIndex& index) {
  const vexa::pages::TreeFaults& faults = index.faults;
  return !index.truncated && !index.held_entries && faults.repeated_pages == 0 && faults.direct_pages == 0 &&
         faults.direct_nodes == 0 && faults.repeated_nodes == 0 && faults.wrong_counts == 0 &&
         !faults.root_count_wrong && faults.skipped_kids == 0 && faults.untyped_nodes == 0;
}

bool is_page_or_node(const cos::Object& value) {
  const cos::Dictionary* dict = value.as_stream() ? &value.as_stream()->dict : value.as_dictionary();
  if (dict == nullptr) return false;
  const cos::Object* type = dict->get("Type");
  const auto name = type ? type->as_name() : std::nullopt;
  return name && (*name == "Page" || *name == "Pages");
}

// Every object the drawing of the page at `place` may read, ascending: the
// page, what its values reach, the nodes it inherits keys from and what
// those keys reach, and the catalog with its optional content, output
// intents and form defaults (not the form's fields). Other pages met on the
// way (a link's destination, an annotation's /P) are listed, not followed;
// a field's other widgets (its /Kids) are left out.
// None past kMaxPageReads objects.
std::optional<std::vector<std::uint32_t>> page_reads(const cos::Document& model, const vexa::pages::IndexedPage& place) {
  std::unordered_set<std::uint32_t> listed;
  std::vector<cos::ObjectPtr> pending;
  bool over = false;
  const auto list = [&](cos::ObjectId id, bool follow) {
    if (!listed.insert(id.number).second) return;
    if (listed.size() > kMaxPageReads) {
      over = true;
      return;
    }
    if (follow) pending.push_back(model.get_object(id.number, id.generation));
  };
  // The references of one value, nested values included (a stack, not
  // recursion: values nest as deep as the file says).
  const auto scan = [&](const cos::Object& top) {
    std::vector<const cos::Object*> values{&top};
    while (!values.empty() && !over) {
      const cos::Object* value = values.back();
      values.pop_back();
      if (const auto id = value->as_reference()) {
        list(*id, true);
      } else if (const cos::Array* array = value->as_array()) {
        for (const cos::Object& item : *array) values.push_back(&item);
      } else if (const cos::Dictionary* dict = value->as_stream() ? &value->as_stream()->dict
                                                                  : value->as_dictionary()) {
        // A field's /Kids are its other widgets: a widget reads its field
        // up its /Parent chain, not its siblings.
        for (const auto& entry : dict->entries()) {
          if (entry.key != "Kids") values.push_back(&entry.value);
        }
      }
    }
  };
  const auto scan_keys = [&](const cos::Object& value, auto&& keep) {
    const cos::Dictionary* dict = value.as_dictionary();
    if (dict == nullptr) return;
    for (const auto& entry : dict->entries()) {
      if (keep(entry.key)) scan(entry.value);
    }
  };

  list(place.id, false);
  const cos::ObjectPtr page = model.get_object(place.id.number, place.id.generation);
  scan_keys(*page, [](std::string_view key) { return key != "Parent"; });
  const cos::Dictionary* own = page->as_dictionary();
  for (std::size_t k = 0; k < place.inherited_from.size(); ++k) {
    // A key of the page's own hides its ancestors' values.
    if (!place.inherited_from[k] || (own != nullptr && own->contains(vexa::pages::kInheritedKeys[k]))) continue;
    list(*place.inherited_from[k], false);
    const cos::ObjectPtr node = model.get_object(place.inherited_from[k]->number, place.inherited_from[k]->generation);
    scan_keys(*node, [&](std::string_view key) { return key == vexa::pages::kInheritedKeys[k]; });
  }
  if (const cos::Object* root = model.trailer.get("Root")) {
    if (const auto id = root->as_reference()) list(*id, false);
    const cos::ObjectPtr catalog = model.resolve(*root);
    scan_keys(*catalog, [](std::string_view key) { return key == "OCProperties" || key == "OutputIntents"; });
    if (const cos::Dictionary* dict = catalog->as_dictionary()) {
      if (const cos::Object* form = dict->get("AcroForm")) {
        if (const auto id = form->as_reference()) list(*id, false);
        scan_keys(*model.resolve(*form), [](std::string_view key) { return key != "Fields"; });
      }
    }
  }
  while (!pending.empty() && !over) {
    const cos::ObjectPtr value = std::move(pending.back());
    pending.pop_back();
    if (!is_page_or_node(*value)) scan(*value);
  }
  if (over) return std::nullopt;
  std::vector<std::uint32_t> numbers(listed.begin(), listed.end());
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// Whether the cached text of `page`, read from an earlier state, still
// shows the document's state `model` (see PageTextCache::Entry).
bool text_still_shown(const engine::PageTextCache::Entry& entry, const cos::Document* model,
                      const vexa::pages::PageIndex* index, std::uint64_t page) {
  if (!entry.at || !entry.place || model == nullptr || index == nullptr) return false;
  if (page >= index->pages.size() || index->pages[page] != *entry.place) return false;
  const auto changed = model->changed_since(*entry.at);
  return changed && !cos::intersects(*changed, entry.reads);
}

// The page's text as shown, or with the given exclusions.
PageTextResult extract_with(render::RenderSession& renderer, std::uint64_t page,
                            const render::text::TextExclusions* exclusions) {
  if (exclusions == nullptr) return extract_page_text(renderer, page);
  return renderer.page_text(page, *exclusions);
}

// The document's kept text session (PageTextCache::sessions), shown the
// state `state`: made when there is none or it was made for other settings,
// else brought from the state it showed by the objects that differ, as
// page_render's session is.
render::RenderSession& kept_session(engine::PageTextCache& cache, std::uint64_t id,
                                    const engine::OpenDocument::RenderState& state,
                                    const render::RenderSource& source) {
  engine::RenderSessionEntry& entry = cache.sessions[id];
  const bool same_source =
      entry.session && entry.session->source().system_font_fallback == source.system_font_fallback;
  return follow_render_state(entry, state, source, same_source);
}

// Extracts the queued pages (ascending, distinct), on worker threads when
// worker_count says so, else on `serial` when given (a new session of the
// bytes when not).
Extracted extract_queue(const render::RenderBytes& bytes, const render::RenderSource& source,
                        const std::vector<std::uint64_t>& queue,
                        const render::text::TextExclusions* exclusions = nullptr,
                        const std::function<render::RenderSession&()>& serial = {}) {
  const std::size_t workers = worker_count(queue.size(), std::thread::hardware_concurrency());
  Extracted done;
  done.reserve(queue.size());
  if (workers == 0) {
    std::optional<render::RenderSession> own;
    render::RenderSession& renderer = serial ? serial() : own.emplace(bytes, source);
    for (std::uint64_t page : queue) done.emplace_back(page, extract_with(renderer, page, exclusions));
    return done;
  }

  std::atomic<std::size_t> next{0};
  std::vector<Extracted> lists(workers);
  std::vector<std::exception_ptr> failures(workers);
  {
    // jthreads join when the scope ends, also when starting one throws.
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
      threads.emplace_back([&, w] {
        try {
          render::RenderSession renderer(bytes, source);
          for (std::size_t at = next.fetch_add(1); at < queue.size(); at = next.fetch_add(1)) {
            lists[w].emplace_back(queue[at], extract_with(renderer, queue[at], exclusions));
          }
        } catch (...) {
          failures[w] = std::current_exception();
        }
      });
    }
  }
  // A worker that ended abnormally ends the call the same way.
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  for (Extracted& list : lists) {
    for (auto& item : list) done.push_back(std::move(item));
  }
  std::sort(done.begin(), done.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return done;
}

}  // namespace

std::size_t worker_count(std::size_t uncached_pages, unsigned parallelism) {
  if (parallelism <= 1 || uncached_pages < kParallelFromPages) return 0;
  return std::min<std::size_t>(parallelism, kMaxTextWorkers);
}

PageTextResult extract_page_text(render::RenderSession& renderer, std::uint64_t page) {
  render::PageRequest request;
  request.page = page;
  request.scale = 1.0f;
  request.text_only = true;
  request.with_text = true;
  render::PageResult result = renderer.render(request);
  if (result.error) return std::unexpected(std::move(*result.error));
  if (!result.text) return std::make_shared<const render::text::PageText>();
  return std::move(result.text);
}

std::expected<std::vector<PageTextResult>, ToolError> text_workers(engine::Session& session, std::uint64_t id,
                                                                   std::span<const std::uint64_t> indexes) {
  const engine::OpenDocument* document = session.find(id);
  if (!document) return std::unexpected(ToolError::failed("no such document"));
  auto state = document->render_state();
  if (!state) return std::unexpected(ToolError::failed_owned(state.error().fmt()));
  const render::RenderBytes* rendered = &state->pieces;
  // The texts kept for the document are tied to the buffer that is new with
  // each state of the bytes: the update after the file, or the file itself.
  const cos::SharedBuffer bytes = rendered->tail ? rendered->tail : rendered->head;
  const std::size_t page_count = document->page_count();
  engine::PageTextCache& cache = session.page_text_cache;
  // With an object model, a text read from an earlier state is kept when
  // the changes since left what the page reads as it was.
  const cos::Document* model = state->model.get();
  std::shared_ptr<const vexa::pages::PageIndex> index;
  if (model != nullptr) {
    index = vexa::pages::page_index(*model);
    if (!places_agree(*index)) index.reset();
  }
  std::optional<cos::Snapshot> now;

  // Entries taken from other bytes than the current ones describe an older
  // version of the document, unless what they read is unchanged.
  std::vector<std::uint64_t> stale;
  for (auto& [key, entry] : cache.entries) {
    if (key.first != id || entry.bytes.lock() == bytes) continue;
    if (!text_still_shown(entry, model, index.get(), key.second)) {
      stale.push_back(key.second);
      continue;
    }
    if (!now) now = model->snapshot();
    entry.bytes = bytes;
    entry.at = *now;
  }
  for (std::uint64_t page : stale) util::cache_remove(cache, id, page);

  std::vector<std::optional<PageTextResult>> answers(indexes.size());
  std::vector<std::uint64_t> queue;
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const std::uint64_t page = indexes[i];
    if (page >= page_count) {
      answers[i] = std::unexpected(std::string("page is out of range"));
      continue;
    }
    auto hit = cache.entries.find({id, page});
    if (hit == cache.entries.end()) {
      queue.push_back(page);
      continue;
    }
    answers[i] = hit->second.text;
    cache.order.erase(hit->second.tick);
    const std::uint64_t tick = util::map_clear(cache);
    // Taking the tick empties the cache when the counter wraps.
    hit = cache.entries.find({id, page});
    if (hit != cache.entries.end()) {
      hit->second.tick = tick;
      cache.order[tick] = {id, page};
    }
  }
  std::sort(queue.begin(), queue.end());
  queue.erase(std::unique(queue.begin(), queue.end()), queue.end());

  Extracted extracted;
  if (!queue.empty()) {
    const render::RenderSource source = worker_source(*document);
    extracted = extract_queue(*rendered, source, queue, nullptr, [&]() -> render::RenderSession& {
      return kept_session(cache, id, *state, source);
    });
    for (const auto& [page, result] : extracted) {
      if (!result) continue;
      util::cache_store(cache, id, page, bytes, *result);
      if (!index || page >= index->pages.size()) continue;
      auto stored = cache.entries.find({id, page});
      if (stored == cache.entries.end()) continue;
      auto reads = page_reads(*model, index->pages[page]);
      if (!reads) continue;
      if (!now) now = model->snapshot();
      stored->second.at = *now;
      stored->second.place = index->pages[page];
      stored->second.reads = std::move(*reads);
    }
  }

  std::vector<PageTextResult> out;
  out.reserve(indexes.size());
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    if (answers[i]) {
      out.push_back(std::move(*answers[i]));
      continue;
    }
    auto found = std::lower_bound(extracted.begin(), extracted.end(), indexes[i],
                                  [](const auto& item, std::uint64_t page) { return item.first < page; });
    if (found != extracted.end() && found->first == indexes[i]) {
      out.push_back(found->second);
    } else {
      out.push_back(std::unexpected(std::string("text extraction returned no result")));
    }
  }
  return out;
}

std::expected<std::vector<std::shared_ptr<const render::text::PageText>>, ToolError> texts_with_off_page(
    engine::Session& session, std::uint64_t id, std::span<const std::uint64_t> indexes) {
  const engine::OpenDocument* document = session.find(id);
  if (!document) return std::unexpected(ToolError::failed("no such document"));
  auto state = document->render_state();
  if (!state) return std::unexpected(ToolError::failed_owned(state.error().fmt()));
  std::vector<std::uint64_t> queue;
  for (const std::uint64_t page : indexes) {
    if (page >= document->page_count())
      return std::unexpected(ToolError::failed_owned(fmt::format("page {}: page is out of range", page + 1)));
    queue.push_back(page);
  }
  std::sort(queue.begin(), queue.end());
  queue.erase(std::unique(queue.begin(), queue.end()), queue.end());
  render::text::TextExclusions exclusions;
  exclusions.include_off_page = true;
  const render::RenderSource source = worker_source(*document);
  const Extracted extracted = extract_queue(
      state->pieces, source, queue, &exclusions,
      [&]() -> render::RenderSession& { return kept_session(session.page_text_cache, id, *state, source); });
  std::vector<Text> texts;
  texts.reserve(indexes.size());
  for (const std::uint64_t page : indexes) {
    const auto found = std::lower_bound(extracted.begin(), extracted.end(), page,
                                        [](const auto& item, std::uint64_t p) { return item.first < p; });
    if (found == extracted.end() || found->first != page)
      return std::unexpected(
          ToolError::failed_owned(fmt::format("page {}: text extraction returned no result", page + 1)));
    if (!found->second)
      return std::unexpected(ToolError::failed_owned(fmt::format("page {}: {}", page + 1, found->second.error())));
    texts.push_back(*found->second ? *found->second : std::make_shared<const render::text::PageText>());
  }
  return texts;
}

std::expected<std::vector<std::shared_ptr<const render::text::PageText>>, ToolError> page_texts(
    engine::Session& session, std::uint64_t id, std::span<const std::uint64_t> indexes) {
  auto results = text_workers(session, id, indexes);
  if (!results) return std::unexpected(results.error());
  std::vector<Text> texts;
  texts.reserve(results->size());
  for (std::size_t i = 0; i < results->size(); ++i) {
    PageTextResult& result = (*results)[i];
    if (!result) {
      return std::unexpected(
          ToolError::failed_owned(fmt::format("page {}: {}", indexes[i] + 1, result.error())));
    }
    texts.push_back(std::move(*result));
  }
  return texts;
}

}  // namespace pages
}  // namespace vexa::automation
