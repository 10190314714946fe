// Reference accounting over the whole object graph, for the images whose
// colour space or bit depth may change.
#include "optimize/references.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "filters/filter.hpp"

namespace vexa::optimize {
namespace {

std::uint64_t pair_key(std::uint32_t target, std::uint32_t holder) {
  return (std::uint64_t{target} << 32) | holder;
}

bool names_indexed(const cos::Document& document, const cos::Object& colour_space) {
  const cos::ObjectPtr resolved = document.resolve(colour_space);
  const cos::Array* array = resolved ? resolved->as_array() : nullptr;
  if (array == nullptr || array->empty()) return false;
  const cos::ObjectPtr family = document.resolve(array->front());
  // The short name is accepted wherever the long one is, so that no image the
  // black-and-white path treats as indexed escapes the accounting.
  return family && (family->is_name("Indexed") || family->is_name("I"));
}

bool names_rgb(const cos::Document& document, const cos::Object& colour_space) {
  const cos::ObjectPtr resolved = document.resolve(colour_space);
  return resolved && (resolved->is_name("DeviceRGB") || resolved->is_name("RGB"));
}

bool has_image_filter(const cos::Dictionary& dict) {
  for (const filters::Filter& f : cos::Stream::filter_chain_params(dict)) {
    const auto tag = f.kind.tag;
    if (tag == filters::FilterKind::DCTDecode || tag == filters::FilterKind::JPXDecode ||
        tag == filters::FilterKind::JBIG2Decode)
      return true;
  }
  return false;
}

// Calls `found` for every Reference inside `value`, without following any.
template <class Found>
void each_reference(const cos::Object& value, Found&& found) {
  std::vector<const cos::Object*> stack{&value};
  auto push_dict = [&](const cos::Dictionary& dict) {
    for (const auto& entry : dict.entries()) stack.push_back(&entry.value);
  };
  while (!stack.empty()) {
    const cos::Object* v = stack.back();
    stack.pop_back();
    if (auto id = v->as_reference()) {
      found(id->number);
    } else if (const cos::Array* array = v->as_array()) {
      for (const cos::Object& item : *array) stack.push_back(&item);
    } else if (const cos::Dictionary* dict = v->as_dictionary()) {
      push_dict(*dict);
    } else if (const cos::Stream* stream = v->as_stream()) {
      push_dict(stream->dict);
    }
  }
}

}  // namespace

std::unordered_set<std::uint32_t> colour_change_candidates(const cos::Document& document,
                                                           const ImagePlacements& placements,
                                                           const Options& options) {
  std::unordered_set<std::uint32_t> candidates;
  const bool converting = options.mono.compression != kRetain;
  const bool resizing = options.mono.downsample;
  if (!converting && !resizing) return candidates;
  for (const auto& [id, ppi] : placements.effective_ppi) {
    const cos::ObjectPtr object = document.get_object(id.number, id.generation);
    const cos::Stream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr) continue;
    const cos::Object* colour_space = stream->dict.get("ColorSpace");
    if (colour_space == nullptr) continue;
    if (converting && stream->dict.get_integer("BitsPerComponent") == 8 && !has_image_filter(stream->dict) &&
        names_rgb(document, *colour_space)) {
      candidates.insert(id.number);
    } else if (resizing && names_indexed(document, *colour_space)) {
      candidates.insert(id.number);
    }
  }
  return candidates;
}

std::unordered_set<std::uint32_t> unaccounted_candidates(const cos::Document& document,
                                                         ImagePlacements& placements,
                                                         const Options& options) {
  std::unordered_set<std::uint32_t> candidates = colour_change_candidates(document, placements, options);
  // Candidates already uncertain need no accounting: with none left, the
  // walk over the whole document is not made.
  if (std::ranges::all_of(candidates, [&](std::uint32_t n) { return placements.uncertain.contains(n); }))
    return candidates;

  std::unordered_set<std::uint32_t> tracked;
  for (const XObjectReference& r : placements.references) tracked.insert(r.target);

  // Found counts: tracked target → referrer → References to it inside the
  // referrer's value.
  std::unordered_map<std::uint32_t, std::unordered_map<std::uint32_t, std::uint64_t>> found;
  std::unordered_set<std::uint32_t> visited;
  std::vector<std::uint32_t> stack;
  each_reference(cos::Object::dictionary(document.trailer), [&](std::uint32_t n) { stack.push_back(n); });
  while (!stack.empty()) {
    const std::uint32_t n = stack.back();
    stack.pop_back();
    if (!visited.insert(n).second) continue;
    const cos::Object value = document.read_object_once(n, document.overlay_generation(n));
    each_reference(value, [&](std::uint32_t m) {
      if (tracked.contains(m)) ++found[m][n];
      if (!visited.contains(m)) stack.push_back(m);
    });
  }

  std::unordered_map<std::uint64_t, std::uint64_t> expected;
  for (const XObjectReference& r : placements.references) ++expected[pair_key(r.target, r.holder)];
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> refers_to;
  for (const auto& [target, referrers] : found) {
    for (const auto& [referrer, count] : referrers) refers_to[referrer].push_back(target);
  }

  // Greatest fixed point: start from every target found and drop those with
  // a referrer that is neither a visited node nor itself accounted for, or
  // that refers to them more or less often than the walk recorded.
  std::unordered_set<std::uint32_t> accounted;
  std::vector<std::uint32_t> work;
  for (const auto& [target, referrers] : found) {
    accounted.insert(target);
    work.push_back(target);
  }
  while (!work.empty()) {
    const std::uint32_t t = work.back();
    work.pop_back();
    if (!accounted.contains(t)) continue;
    bool ok = true;
    for (const auto& [referrer, count] : found[t]) {
      const auto e = expected.find(pair_key(t, referrer));
      if (e == expected.end() || e->second != count ||
          (!placements.visited_nodes.contains(referrer) && !accounted.contains(referrer))) {
        ok = false;
        break;
      }
    }
    if (ok) continue;
    accounted.erase(t);
    if (auto it = refers_to.find(t); it != refers_to.end()) {
      for (std::uint32_t next : it->second) work.push_back(next);
    }
  }

  for (std::uint32_t n : candidates) {
    if (!accounted.contains(n)) placements.uncertain.insert(n);
  }
  return candidates;
}

}  // namespace vexa::optimize
