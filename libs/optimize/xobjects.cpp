// Removes the entries of a page's own XObject dictionary that name image or
// form XObjects no stream of the document names. A name counts as used
// wherever its bytes follow a slash in any stream the pass can read, and a
// stream it cannot read completely stops the pass with nothing removed.
#include "optimize/xobjects.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "optimize/passes.hpp"

namespace vexa::optimize {

namespace {

// Filters whose data holds samples, never names.
constexpr std::array<std::string_view, 6> kImageFilters = {
    "DCTDecode", "DCT", "JPXDecode", "JBIG2Decode", "CCITTFaxDecode", "CCF"};

// The general filters, which make nothing out of no bytes.
constexpr std::array<std::string_view, 10> kGeneralFilters = {
    "FlateDecode",   "Fl",  "LZWDecode",     "LZW", "ASCIIHexDecode",
    "AHx",           "ASCII85Decode", "A85", "RunLengthDecode", "RL"};

const cos::Dictionary* dictionary_of(const cos::Object& value) {
  if (const cos::Dictionary* dict = value.as_dictionary()) return dict;
  if (const cos::Stream* stream = value.as_stream()) return &stream->dict;
  return nullptr;
}

// An object as get_object gives it, read for a walk that visits it once: a
// changed object is shared as it is, one from the file is read without
// entering the document's cache.
std::shared_ptr<const cos::Object> read_once(const cos::Document& document, std::uint32_t number,
                                             std::uint16_t generation) {
  if (document.is_in_overlay(number)) return document.get_object(number, generation);
  return std::make_shared<const cos::Object>(document.read_object_once(number, generation));
}

// What the walk of the reachable graph found.
struct Graph {
  // References per object number (the generation is not part of the key).
  std::unordered_map<std::uint32_t, std::uint64_t> counts;
  // Numbers referenced at least once from outside image positions.
  std::unordered_set<std::uint32_t> other_use;

  std::uint64_t count(std::uint32_t number) const {
    const auto it = counts.find(number);
    return it == counts.end() ? 0 : it->second;
  }
};

Graph walk_graph(const cos::Document& document) {
  Graph graph;
  WalkStack stack;
  const auto trailer = std::make_shared<const cos::Dictionary>(document.trailer);
  for (const auto& entry : trailer->entries()) stack.push(trailer, entry.value, RefKind::OtherUse);

  while (!stack.items.empty()) {
    const WalkStack::Item item = std::move(stack.items.back());
    stack.items.pop_back();
    const cos::Object& value = *item.value;
    if (const cos::Array* items = value.as_array()) {
      for (const cos::Object& element : *items) stack.push(item.owner, element, item.kind);
    } else if (const cos::Dictionary* dict = value.as_dictionary()) {
      push_entries(*dict, item.kind, item.owner, stack);
    } else if (const auto id = value.as_reference()) {
      if (item.kind != RefKind::ImageUse) graph.other_use.insert(id->number);
      if (++graph.counts[id->number] != 1) continue;
      // Each object is expanded once, with the kind of its first reference.
      const auto object = read_once(document, id->number, id->generation);
      if (const cos::Array* items = object->as_array()) {
        for (const cos::Object& element : *items) stack.push(object, element, item.kind);
      } else if (const cos::Dictionary* dict = dictionary_of(*object)) {
        push_entries(*dict, item.kind, object, stack);
      }
    }
  }
  return graph;
}

// The page's own XObject dictionary when it belongs to that page alone,
// with the names of its images and forms; none otherwise.
std::optional<XObjectCandidates> page_candidates(const cos::Document& document, const Graph& graph,
                                                 cos::ObjectId page_id) {
  const cos::ObjectPtr page_object = document.get_object(page_id.number, page_id.generation);
  const cos::Dictionary* page = dictionary_of(*page_object);
  if (!page || !page->get("Type") || !page->get("Type")->is_name("Page") || page->contains("Kids")) return {};
  const cos::Object* raw_resources = page->get("Resources");
  if (!raw_resources) return {};

  XObjectHolder holder;
  const cos::Dictionary* resources = nullptr;
  cos::ObjectPtr resources_object;
  if (const cos::Dictionary* direct = raw_resources->as_dictionary()) {
    holder = {XObjectHolder::Kind::InPage, page_id};
    resources = direct;
  } else if (const auto id = raw_resources->as_reference()) {
    if (graph.count(id->number) != 1) return {};
    resources_object = document.get_object(id->number, id->generation);
    resources = dictionary_of(*resources_object);
    if (!resources) return {};
    holder = {XObjectHolder::Kind::InResources, *id};
  } else {
    return {};
  }

  const cos::Object* raw_xobjects = resources->get("XObject");
  if (!raw_xobjects) return {};
  const cos::Dictionary* xobjects = nullptr;
  cos::ObjectPtr xobjects_object;
  if (const cos::Dictionary* direct = raw_xobjects->as_dictionary()) {
    xobjects = direct;
  } else if (const auto id = raw_xobjects->as_reference()) {
    if (graph.count(id->number) != 1) return {};
    xobjects_object = document.get_object(id->number, id->generation);
    xobjects = dictionary_of(*xobjects_object);
    if (!xobjects) return {};
    holder = {XObjectHolder::Kind::OwnObject, *id};
  } else {
    return {};
  }

  XObjectCandidates out{holder, {}};
  for (const auto& [key, value] : xobjects->entries()) {
    const cos::ObjectPtr target = document.resolve(value);
    const cos::Stream* stream = target->as_stream();
    if (!stream) continue;
    const auto subtype = stream->dict.get_name("Subtype");
    if (subtype == "Image" || subtype == "Form") out.names.push_back(key);
  }
  return out;
}

bool is_delimiter(std::uint8_t byte) {
  switch (byte) {
    case 0x00:
    case '\t':
    case '\n':
    case '\f':
    case '\r':
    case ' ':
    case '%':
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

int hex_value(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

// Adds to `used` every candidate that follows a slash in the bytes, with
// #xx escapes decoded. Names longer than `longest` cannot match and are
// not collected.
void find_names(cos::BytesView data, const std::unordered_set<std::string>& candidates, std::size_t longest,
                std::unordered_set<std::string>& used, std::string& name) {
  std::size_t i = 0;
  while (i < data.size()) {
    if (data[i] != '/') {
      ++i;
      continue;
    }
    ++i;
    name.clear();
    bool too_long = false;
    while (i < data.size() && !is_delimiter(data[i])) {
      std::uint8_t byte = data[i];
      if (byte == '#' && i + 2 < data.size() && hex_value(data[i + 1]) >= 0 && hex_value(data[i + 2]) >= 0) {
        byte = static_cast<std::uint8_t>(hex_value(data[i + 1]) * 16 + hex_value(data[i + 2]));
        i += 3;
      } else {
        ++i;
      }
      if (too_long) continue;
      if (name.size() == longest) {
        too_long = true;
        continue;
      }
      name.push_back(static_cast<char>(byte));
    }
    if (!too_long && candidates.contains(name)) used.insert(name);
  }
}

// What the scan does with a stream: read it for names, pass over an image
// whose data holds none, or stop because it cannot be read completely.
enum class Verdict : std::uint8_t { Scan, Skip, Stop };

Verdict judge_stream(const cos::Stream& stream, std::uint32_t number, const Graph& graph, bool encrypted,
                     bool metadata_in_clear) {
  const cos::Dictionary& dict = stream.dict;
  if (encrypted) {
    const cos::Object* type = dict.get("Type");
    if (type && (type->is_name("XRef") || (metadata_in_clear && type->is_name("Metadata"))))
      return Verdict::Stop;
  }
  if (dict.contains("F") || dict.contains("DP")) return Verdict::Stop;
  const cos::Object* filter = dict.get("Filter");
  const cos::Object* parms = dict.get("DecodeParms");
  if ((filter && filter->as_reference()) || (parms && parms->as_reference())) return Verdict::Stop;

  std::vector<std::string_view> names;
  if (filter) {
    if (const auto name = filter->as_name()) {
      names.push_back(*name);
    } else if (const cos::Array* items = filter->as_array()) {
      for (const cos::Object& item : *items) {
        const auto name = item.as_name();
        if (!name) return Verdict::Stop;
        names.push_back(*name);
      }
    } else {
      return Verdict::Stop;
    }
  }
  if (std::ranges::find(names, "Crypt") != names.end()) return Verdict::Stop;
  const bool image_filter = std::ranges::any_of(
      names, [](std::string_view n) { return std::ranges::find(kImageFilters, n) != kImageFilters.end(); });
  if (image_filter) {
    const cos::Object* subtype = dict.get("Subtype");
    if (subtype && subtype->is_name("Image") && !graph.other_use.contains(number)) return Verdict::Skip;
    return Verdict::Stop;
  }

  auto integers_only = [](const cos::Object& value) {
    if (value.is_null()) return true;
    const cos::Dictionary* d = value.as_dictionary();
    return d && std::ranges::all_of(d->entries(), [](const cos::Dictionary::Entry& e) {
             return e.value.kind() == cos::Kind::Integer;
           });
  };
  if (parms) {
    if (const cos::Array* items = parms->as_array()) {
      if (items->size() != names.size() || !std::ranges::all_of(*items, integers_only)) return Verdict::Stop;
    } else if (names.size() != 1 || !integers_only(*parms)) {
      return Verdict::Stop;
    }
  }
  // A stream that stores no bytes names nothing, though a strict decoder
  // refuses an empty Flate stream (blank pages are often written so).
  const bool general = std::ranges::all_of(names, [](std::string_view n) {
    return std::ranges::find(kGeneralFilters, n) != kGeneralFilters.end();
  });
  if (stream.data.empty() && general) return Verdict::Skip;
  return Verdict::Scan;
}

// Removes `names` from the dictionary; answers how many were there.
std::uint64_t remove_names(cos::Dictionary& dict, const std::vector<std::string>& names) {
  std::uint64_t removed = 0;
  for (const std::string& name : names) removed += dict.remove(name).has_value() ? 1 : 0;
  return removed;
}

}  // namespace

void push_entries(const cos::Dictionary& dict, RefKind parent, const std::shared_ptr<const void>& owner,
                  WalkStack& stack) {
  for (const auto& [key, value] : dict.entries()) {
    RefKind kind = RefKind::OtherUse;
    if (parent == RefKind::XObjectDictionary || key == "Mask" || key == "SMask" || key == "Thumb" ||
        key == "Image") {
      kind = RefKind::ImageUse;
    } else if (key == "XObject") {
      kind = RefKind::XObjectDictionary;
    }
    stack.push(owner, value, kind);
  }
}

Result<std::uint64_t> remove_unused_xobjects(cos::Document& document, std::span<const cos::ObjectId> pages,
                                             const ProgressFn& progress) {
  const Graph graph = walk_graph(document);

  std::vector<XObjectCandidates> records;
  {
    struct SeenHash {
      std::size_t operator()(const XObjectHolder& h) const noexcept {
        return cos::ObjectIdHash{}(h.id) * 3 + static_cast<std::size_t>(h.kind);
      }
    };
    std::unordered_set<XObjectHolder, SeenHash> seen;
    for (const cos::ObjectId page : pages) {
      auto found = page_candidates(document, graph, page);
      if (!found || !seen.insert(found->holder).second || found->names.empty()) continue;
      records.push_back(std::move(*found));
    }
  }
  if (records.empty()) return 0;

  std::unordered_set<std::string> candidates;
  std::size_t longest = 0;
  for (const XObjectCandidates& record : records) {
    for (const std::string& name : record.names) {
      candidates.insert(name);
      longest = std::max(longest, name.size());
    }
  }

  bool encrypted = false;
  bool metadata_in_clear = false;
  if (const cos::Object* encrypt = document.trailer.get("Encrypt")) {
    encrypted = true;
    const cos::ObjectPtr resolved = document.resolve(*encrypt);
    if (const cos::Dictionary* dict = resolved->as_dictionary()) {
      const cos::Object* flag = dict->get("EncryptMetadata");
      metadata_in_clear = flag && flag->as_bool() == false;
    }
  }

  // Every reachable stream, in ascending order so that progress is
  // reported the same way on every run.
  std::vector<std::uint32_t> numbers;
  numbers.reserve(graph.counts.size());
  for (const auto& [number, count] : graph.counts) numbers.push_back(number);
  std::ranges::sort(numbers);

  std::unordered_set<std::string> used;
  std::string name;
  std::uint64_t total = 0;
  std::uint64_t threshold = kScanProgressStep;
  for (const std::uint32_t number : numbers) {
    const auto object = read_once(document, number, document.overlay_generation(number));
    const cos::Stream* stream = object->as_stream();
    if (!stream) continue;
    const Verdict verdict = judge_stream(*stream, number, graph, encrypted, metadata_in_clear);
    if (verdict == Verdict::Stop) return 0;
    if (verdict == Verdict::Skip) continue;
    const auto decoded = stream->decode_strict();
    if (!decoded) return 0;
    total += decoded->size();
    if (total > kMaxScannedBytes) return 0;
    if (total >= threshold) {
      if (progress && !progress(Progress{Progress::Kind::Other, 0, 0}))
        return std::unexpected(Error::cancelled());
      threshold = total + kScanProgressStep;
    }
    find_names(*decoded, candidates, longest, used, name);
  }

  std::uint64_t removed = 0;
  for (const XObjectCandidates& record : records) {
    std::vector<std::string> unused;
    for (const std::string& n : record.names) {
      if (!used.contains(n)) unused.push_back(n);
    }
    if (unused.empty()) continue;

    const cos::ObjectId id = record.holder.id;
    cos::Object copy = document.get_object(id.number, id.generation)->clone();
    cos::Dictionary* holder = copy.as_dictionary();
    if (!holder) {
      if (cos::Stream* s = copy.as_stream()) holder = &s->dict;
    }
    if (!holder) return std::unexpected(Error(cos::Error::not_dictionary(id)));

    cos::Dictionary* xobjects = holder;
    if (record.holder.kind == XObjectHolder::Kind::InResources) {
      cos::Object* raw = holder->get("XObject");
      xobjects = raw ? raw->as_dictionary() : nullptr;
    } else if (record.holder.kind == XObjectHolder::Kind::InPage) {
      cos::Object* raw_resources = holder->get("Resources");
      cos::Dictionary* resources = raw_resources ? raw_resources->as_dictionary() : nullptr;
      cos::Object* raw = resources ? resources->get("XObject") : nullptr;
      xobjects = raw ? raw->as_dictionary() : nullptr;
    }
    if (!xobjects) continue;
    const std::uint64_t gone = remove_names(*xobjects, unused);
    if (gone == 0) continue;
    if (auto stored = document.replace_object(id.number, id.generation, std::move(copy)); !stored)
      return std::unexpected(Error(std::move(stored.error())));
    removed += gone;
  }
  return removed;
}

}  // namespace vexa::optimize
