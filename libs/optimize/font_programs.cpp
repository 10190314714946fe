// Font programs that hold the same font made one object: copies that hold
// the same bytes, or for TrueType and OpenType programs the same tables
// byte for byte (laid out in another order or with other padding), all take
// the bytes of the one that stores smallest, so that the merge of equal
// objects after the optimisation keeps a single copy.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "filters/filter.hpp"
#include "optimize/internal.hpp"
#include "optimize/passes.hpp"
#include "optimize/truetype_glyphs.hpp"

namespace vexa::optimize {
namespace {

// The most one font program may decode to, and the most all the programs
// held for comparison may decode to together.
constexpr std::uint64_t kMaxProgramBytes = std::uint64_t{64} << 20;
constexpr std::uint64_t kMaxHeldProgramBytes = std::uint64_t{256} << 20;

struct Program {
  cos::ObjectId id;
  cos::Object object;
  std::vector<std::uint8_t> data;  // decoded
  // Empty for a program compared byte for byte.
  std::vector<SfntTable> tables;
  std::uint64_t stored = 0;
};

// What two programs must share to be compared at all: the sfnt version and
// each table's tag and length, or the decoded length.
std::string shape_of(const Program& program) {
  std::string key;
  if (program.tables.empty()) {
    key = "=" + std::to_string(program.data.size());
    return key;
  }
  key.assign(reinterpret_cast<const char*>(program.data.data()), 4);
  for (const SfntTable& table : program.tables) {
    key += ":" + std::to_string(table.tag) + "/" + std::to_string(table.length);
  }
  return key;
}

bool same_font(const Program& a, const Program& b) {
  if (a.tables.empty() || b.tables.empty()) return a.tables.empty() && b.tables.empty() && a.data == b.data;
  if (a.tables.size() != b.tables.size() || std::memcmp(a.data.data(), b.data.data(), 4) != 0) return false;
  for (std::size_t i = 0; i < a.tables.size(); ++i) {
    const SfntTable& x = a.tables[i];
    const SfntTable& y = b.tables[i];
    if (x.tag != y.tag || x.length != y.length) return false;
    if (std::memcmp(a.data.data() + x.offset, b.data.data() + y.offset, x.length) != 0) return false;
  }
  return true;
}

// Whether the two stream dictionaries say the same apart from how the data
// are encoded, and for table-compared programs their decoded length.
bool same_but_encoding(const cos::Dictionary& a, const cos::Dictionary& b, bool tables) {
  cos::Dictionary x = a;
  cos::Dictionary y = b;
  for (cos::Dictionary* dict : {&x, &y}) {
    for (std::string_view key : {"Length", "Filter", "DecodeParms"}) dict->remove(key);
    if (tables) dict->remove("Length1");
  }
  return cos::Object::equals(cos::Object::dictionary(std::move(x)), cos::Object::dictionary(std::move(y)));
}

// The font program references of every font descriptor, in object order.
std::vector<cos::ObjectId> program_ids(const cos::Document& document) {
  std::set<cos::ObjectId> found;
  for (const std::uint32_t number : document.object_numbers()) {
    const cos::Object object = document.read_object_once(number, document.overlay_generation(number));
    const cos::Dictionary* dict = object.as_dictionary();
    if (dict == nullptr) continue;
    if (const cos::Object* type = dict->get("Type"); type == nullptr || !type->is_name("FontDescriptor"))
      continue;
    for (std::string_view key : {"FontFile", "FontFile2", "FontFile3"}) {
      const cos::Object* value = dict->get(key);
      if (const auto id = value ? value->as_reference() : std::nullopt) found.insert(*id);
    }
  }
  return {found.begin(), found.end()};
}

}  // namespace

std::uint64_t share_font_programs(cos::Document& document, WorkBudget& budget) {
  if (document.trailer.contains("Encrypt")) return 0;
  const std::vector<cos::ObjectId> ids = program_ids(document);
  if (ids.size() < 2) return 0;

  std::vector<Program> programs;
  std::uint64_t held = 0;
  for (const cos::ObjectId& id : ids) {
    cos::ObjectPtr object = document.get_object(id.number, id.generation);
    const cos::Stream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr || stream->dict.contains("F")) continue;
    const auto chain = stream->filter_chain();
    if (!chain) continue;
    const auto stored = stored_size(*stream);
    if (!stored) continue;
    auto decoded = filters::decode_with_budget(*chain, stream->data.bytes(),
                                               std::min(kMaxProgramBytes, kMaxHeldProgramBytes - held),
                                               budget.remaining, true);
    if (!decoded) continue;
    held += decoded->size();
    Program program{id, *object, std::move(*decoded), {}, *stored};
    if (auto tables = sfnt_tables(program.data)) program.tables = std::move(*tables);
    programs.push_back(std::move(program));
    if (held >= kMaxHeldProgramBytes) break;
  }

  std::map<std::string, std::vector<std::size_t>> shapes;
  for (std::size_t i = 0; i < programs.size(); ++i) shapes[shape_of(programs[i])].push_back(i);
  std::uint64_t shared = 0;
  for (const auto& [shape, members] : shapes) {
    if (members.size() < 2) continue;
    std::vector<bool> placed(members.size(), false);
    for (std::size_t first = 0; first < members.size(); ++first) {
      if (placed[first]) continue;
      std::vector<std::size_t> same{members[first]};
      for (std::size_t other = first + 1; other < members.size(); ++other) {
        if (!placed[other] && same_font(programs[members[first]], programs[members[other]])) {
          placed[other] = true;
          same.push_back(members[other]);
        }
      }
      if (same.size() < 2) continue;
      // The smallest as stored, the lowest number among equals (the list
      // is in object order).
      const std::size_t kept = *std::ranges::min_element(
          same, [&](std::size_t a, std::size_t b) { return programs[a].stored < programs[b].stored; });
      const Program& keep = programs[kept];
      const bool tables = !keep.tables.empty();
      for (const std::size_t index : same) {
        const Program& copy = programs[index];
        if (index == kept) continue;
        if (!same_but_encoding(copy.object.as_stream()->dict, keep.object.as_stream()->dict, tables))
          continue;
        document.set_object(copy.id.number, copy.id.generation, keep.object);
        ++shared;
      }
    }
  }
  return shared;
}

}  // namespace vexa::optimize
