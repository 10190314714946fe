// The views of an open document's object model (page records, structure
// report, comment list, signed flag, links, added items, the bytes and the
// render pool), each built when something reads it and kept while the
// objects it read stay as they are. An edit only changes the model; the next
// read of a view compares the model with the state the view was built from
// (Document::changed_since, which costs what changed) and builds again what
// the change touched: nothing, the pages whose objects changed, or the whole
// view. Undo and redo swap models, and the views follow the same way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "cos/read_recorder.hpp"

namespace vexa::engine {

// Whether a view built at the state `at` (none: never built) still shows the
// model: no object changed since.
inline bool shows_state(const std::optional<cos::Snapshot>& at, const cos::Document& model) {
  if (!at) return false;
  const auto changed = model.changed_since(*at);
  return changed && changed->empty();
}

// One value derived from the whole model, with the objects it read.
template <class T>
struct ReadView {
  std::optional<cos::Snapshot> at;
  std::vector<std::uint32_t> reads;
  std::optional<T> value;

  // Whether the value still shows the model; when it does, its record moves
  // to the model's state, so that the next comparison starts from there.
  bool fresh(const cos::Document& model) {
    if (!value || !at) return false;
    const auto changed = model.changed_since(*at);
    if (!changed) return false;
    if (!changed->empty()) {
      if (cos::intersects(*changed, reads)) return false;
      at = model.snapshot();
    }
    return true;
  }

  // The value, built by `build()` when it no longer shows the model.
  template <class Build>
  T& get(const cos::Document& model, Build&& build) {
    if (!fresh(model)) {
      cos::ReadRecorder recorder;
      value = build();
      reads = recorder.numbers();
      at = model.snapshot();
    }
    return *value;
  }

  // Keeps a value built elsewhere from the model's present state.
  void keep(const cos::Document& model, T next, std::vector<std::uint32_t> read) {
    value = std::move(next);
    reads = std::move(read);
    at = model.snapshot();
  }

  void reset() {
    value.reset();
    at.reset();
    reads.clear();
  }
};

// A view with one value per page. A page's value is built again when an
// object it read changed; every page's value when the page list is another
// one (the tree changed) or an object read for the whole list changed and
// the part common to every page came out otherwise.
template <class T>
struct PageKeyedView {
  std::optional<cos::Snapshot> at;
  // The page list the values follow (compared by identity).
  std::shared_ptr<const void> list;
  std::vector<T> values;
  // What the part common to every page read, ascending.
  std::vector<std::uint32_t> list_reads;
  // For each object a page's value read, the pages that read it.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> readers;

  // Whether the values were built from the model's present state.
  bool shows(const cos::Document& model) const { return shows_state(at, model); }

  // Brings the values up to the model: `pages` is the present page list,
  // `count` its length, `whole()` the common part (run when every page is
  // built again, or when an object it read changed) and `page(i)` the value
  // of page i. A `whole()` that answers a bool tells whether the common part
  // came out as before; then only the pages whose own objects changed are
  // built again. Answers whether any value was built.
  template <class Whole, class Page>
  bool refresh(const cos::Document& model, std::shared_ptr<const void> pages, std::size_t count,
               Whole&& whole, Page&& page) {
    std::optional<std::vector<std::uint32_t>> changed;
    if (at) changed = model.changed_since(*at);
    bool full = !changed || pages != list;
    bool whole_read = false;
    std::vector<std::uint32_t> again;
    if (!full) {
      if (changed->empty()) return false;
      bool common = false;
      for (const std::uint32_t number : *changed) {
        if (std::binary_search(list_reads.begin(), list_reads.end(), number)) common = true;
        if (auto found = readers.find(number); found != readers.end()) {
          again.insert(again.end(), found->second.begin(), found->second.end());
        }
      }
      if (common) {
        full = !read_whole(whole);
        whole_read = true;
      }
    }
    if (full) {
      values.clear();
      readers.clear();
      if (!whole_read) read_whole(whole);
      values.reserve(count);
      for (std::size_t i = 0; i < count; ++i) values.push_back(build(i, page));
    } else {
      std::sort(again.begin(), again.end());
      again.erase(std::unique(again.begin(), again.end()), again.end());
      for (const std::uint32_t i : again) values[i] = build(i, page);
    }
    list = std::move(pages);
    at = model.snapshot();
    return full || !again.empty();
  }

  void reset() {
    at.reset();
    list.reset();
    values.clear();
    list_reads.clear();
    readers.clear();
  }

 private:
  // Runs the common part, noting what it read; answers whether it came out
  // as before (never, for a common part that does not say).
  template <class Whole>
  bool read_whole(Whole& whole) {
    cos::ReadRecorder recorder;
    bool same = false;
    if constexpr (std::is_same_v<decltype(whole()), bool>) {
      same = whole();
    } else {
      whole();
    }
    list_reads = recorder.numbers();
    return same;
  }

  template <class Page>
  T build(std::size_t i, Page& page) {
    cos::ReadRecorder recorder;
    T value = page(i);
    for (const std::uint32_t number : recorder.numbers()) {
      std::vector<std::uint32_t>& pages = readers[number];
      if (pages.empty() || pages.back() != i) pages.push_back(static_cast<std::uint32_t>(i));
    }
    return value;
  }
};

}  // namespace vexa::engine
