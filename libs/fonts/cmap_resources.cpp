/*
 * Finds CMap and CID-to-Unicode resources by name in a directory, parses them and keeps the
 * results in memory. A lookup checks the name, takes the lock of its CMapResources and answers
 * from a cache; the first request reads the file, and an absent one is cached as null. An encoding
 * is merged with its usecmap parent before it is cached. One process-wide instance is created on
 * first use and can be replaced, and a shared flag records that a lookup found no file.
 */
#include "fonts/cmap_resources.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

#include "cos/utf8.hpp"

namespace vexa::fonts {
namespace {

// The collection folders searched for an encoding, in this order.
constexpr std::string_view kCollections[] = {"Adobe-Japan1", "Adobe-GB1", "Adobe-CNS1",
                                             "Adobe-Korea1", "Adobe-KR",  "Adobe-Japan2"};

// Shared by all CMapResources instances, and atomic because it is read without taking any of their
// locks.
std::atomic<bool> g_missed{false};

// A resource name from a file: letters, digits and - _ . only, never a
// path of its own.
bool plain_name(std::string_view name) {
  // Refusing a leading period rules out "..", and the loop admits no slash, so an accepted name
  // stays one path component inside the folder it is joined to.
  if (name.empty() || name.size() > 64 || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> read_resource(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > kMaxCMapResourceBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  // The file may have shrunk since its size was taken, so only the bytes really read are kept.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// One line per CID: the hexadecimal code points of its text, separated by
// spaces; an empty line or 0 for none.
CollectionText parse_collection(std::string_view data) {
  CollectionText table;
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find('\n', start);
    if (end == std::string_view::npos) end = data.size();
    std::u32string text;
    std::uint32_t value = 0;
    bool digits = false;
    // Running one step past the line feeds in a space that flushes its last number: "0041 0301"
    // gives U+0041 and U+0301.
    for (std::size_t i = start; i <= end; ++i) {
      const char c = i < end ? data[i] : ' ';
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      // The bound keeps value within 32 bits: it can reach 0x10FFFFF at most, after which further
      // digits are swallowed and the number is dropped at its end. "110000" becomes 0x110000 and
      // adds nothing.
      if (digit >= 0 && value <= 0x10FFFF) {
        value = value * 16 + static_cast<std::uint32_t>(digit);
        digits = true;
      } else if (digit < 0) {
        if (digits && value > 0 && value < 0x110000) text.push_back(static_cast<char32_t>(value));
        value = 0;
        digits = false;
      }
    }
    // An empty line must push an empty text too, because the index in by_cid is the CID.
    table.by_cid.push_back(std::move(text));
    start = end + 1;
  }
  return table;
}

}  // namespace

std::optional<std::string> CollectionText::text(std::uint32_t cid) const {
  if (cid >= by_cid.size() || by_cid[cid].empty()) return std::nullopt;
  std::string out;
  for (char32_t c : by_cid[cid]) cos::append_utf8(out, c);
  return out;
}

// The maps are mutable so that const lookups can fill them. The public lookups take the mutex;
// load_encoding expects it held, because it calls itself and a std::mutex cannot be locked twice
// by one thread.
struct CMapResources::State {
  std::string directory;
  mutable std::mutex mutex;
  mutable std::map<std::string, std::shared_ptr<const PredefinedEncoding>, std::less<>> encodings;
  mutable std::map<std::string, std::shared_ptr<const CollectionText>, std::less<>> collections;

  // The encoding and its usecmap parents, read under the lock.
  std::shared_ptr<const PredefinedEncoding> load_encoding(std::string_view name, int depth) const {
    if (auto found = encodings.find(name); found != encodings.end()) return found->second;
    std::shared_ptr<const PredefinedEncoding> result;
    for (std::string_view collection : kCollections) {
      auto bytes = read_resource(std::filesystem::path(directory) / "cMap" / collection / name);
      if (!bytes) continue;
      auto encoding = std::make_shared<PredefinedEncoding>();
      encoding->collection = collection;
      CMapData own = parse_cmap(cos::as_bytes(*bytes));
      // The operand comes from the file, so it passes the same name check as a caller's. An
      // encoding enters the cache only after its parent is read, so the depth limit, not the
      // cache, is what ends a usecmap cycle.
      if (own.use_cmap && depth < kMaxUseCMapDepth && plain_name(*own.use_cmap)) {
        if (auto parent = load_encoding(*own.use_cmap, depth + 1)) encoding->cmap = parent->cmap;
      }
      for (const CodespaceRange& r : own.codespaces)
        if (encoding->cmap.codespaces.size() < kMaxCodespaceRanges) encoding->cmap.codespaces.push_back(r);
      encoding->cmap.cids.insert(encoding->cmap.cids.end(), own.cids.begin(), own.cids.end());
      // The sort is stable so that a parent's range stays ahead of an own range with the same
      // first code.
      std::stable_sort(encoding->cmap.cids.begin(), encoding->cmap.cids.end(),
                       [](const CidRange& a, const CidRange& b) { return a.first < b.first; });
      // Replaces the mode copied from the parent, so a vertical CMap built on a horizontal one
      // stays vertical.
      encoding->cmap.wmode = own.wmode;
      result = std::move(encoding);
      break;
    }
    // The null is stored below, so a missing file is searched for once and stays missing for this
    // instance even if it is installed later.
    if (!result) g_missed = true;
    encodings.emplace(std::string(name), result);
    return result;
  }
};

CMapResources::CMapResources(std::string directory) : state_(std::make_unique<State>()) {
  state_->directory = std::move(directory);
}

// Defined here because State is complete here; unique_ptr cannot delete a type that is only
// declared.
CMapResources::~CMapResources() = default;

std::shared_ptr<const PredefinedEncoding> CMapResources::encoding(std::string_view name) const {
  if (!plain_name(name)) return nullptr;
  const std::lock_guard lock(state_->mutex);
  return state_->load_encoding(name, 0);
}

std::shared_ptr<const CollectionText> CMapResources::collection(std::string_view name) const {
  if (!plain_name(name)) return nullptr;
  const std::lock_guard lock(state_->mutex);
  if (auto found = state_->collections.find(name); found != state_->collections.end()) return found->second;
  std::shared_ptr<const CollectionText> table;
  if (auto bytes = read_resource(std::filesystem::path(state_->directory) / "cidToUnicode" / name)) {
    table = std::make_shared<const CollectionText>(parse_collection(*bytes));
  } else {
    g_missed = true;
  }
  state_->collections.emplace(std::string(name), table);
  return table;
}

// Needs no lock: the directory is set in the constructor and not changed afterwards.
bool CMapResources::installed() const {
  std::error_code error;
  return std::filesystem::is_directory(std::filesystem::path(state_->directory) / "cMap", error);
}

const std::string& CMapResources::directory() const { return state_->directory; }

namespace {

std::mutex g_resources_mutex;
std::shared_ptr<const CMapResources> g_resources;

}  // namespace

// The returned reference outlives the lock. It stays valid because use_cmap_resources retires the
// old instance instead of freeing it.
const CMapResources& cmap_resources() {
  const std::lock_guard lock(g_resources_mutex);
  if (!g_resources) g_resources = std::make_shared<const CMapResources>(std::string(kDefaultCMapResourceDir));
  return *g_resources;
}

void use_cmap_resources(std::string directory) {
  const std::lock_guard lock(g_resources_mutex);
  // The resources handed out before stay alive: readers may still hold
  // them (the tests switch once, before reading).
  static std::vector<std::shared_ptr<const CMapResources>> retired;
  if (g_resources) retired.push_back(g_resources);
  g_resources = std::make_shared<const CMapResources>(std::move(directory));
  g_missed = false;
}

std::optional<std::string> ucs2_collection(std::string_view cmap_name) {
  if (!cmap_name.starts_with("Adobe-") || !cmap_name.ends_with("-UCS2")) return std::nullopt;
  // Five is the length of "-UCS2". "Adobe-UCS2" passes the test above with its hyphen shared, but
  // leaves "Adobe", which matches no collection.
  cmap_name.remove_suffix(5);
  for (std::string_view collection : kCollections)
    if (cmap_name == collection) return std::string(collection);
  return std::nullopt;
}

bool readable_text(std::string_view utf8) {
  if (utf8.empty()) return false;
  // Printable ASCII needs no decoding. Bytes from 0x80 up fail this test whether char is signed or
  // not.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) return true;
  bool readable = true;
  cos::for_each_code_point(utf8, [&](char32_t c) {
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    const bool private_use = (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000;
    if (c == 0xFFFD || control || private_use) readable = false;
  });
  return readable;
}

bool cmap_resources_missed() { return g_missed; }

}  // namespace vexa::fonts
