// Reading the whole cross-reference chain: startxref, then each section and
// the older ones its trailer names with /Prev, with the /XRefStm streams of
// hybrid files. The chain is first indexed into the compact Sections form;
// a file that breaks a condition of that form is read again, decoding every
// entry into the Map form.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "cos/parser.hpp"
#include "cos/saturating.hpp"
#include "cos/xref.hpp"
#include "cos/xref_reader.hpp"

namespace vexa::cos::document::reader {

namespace {

// How far from the end of the file "startxref" is sought.
constexpr std::uint64_t kStartxrefWindow = 4096;
// Distinct section offsets one chain may visit.
constexpr std::size_t kMaxSections = 10'000;
// Sections form: entries of all parts of the chain together.
constexpr std::uint64_t kMaxIndexedChainEntries = 2'000'000;
// Sections form: decoded bytes of all cross-reference streams together.
constexpr std::uint64_t kMaxIndexedChainBytes = 64 * 1024 * 1024;
// Object numbers whose generation disagreements are reported.
constexpr std::size_t kMaxGenerationReports = 256;
// The largest object number, and the largest document /Size.
constexpr std::uint64_t kMaxNumber = std::numeric_limits<std::uint32_t>::max();

constexpr std::string_view kStartxref = "startxref";

// Keys of a section's trailer or stream dictionary that do not belong in the
// document trailer.
constexpr std::string_view kSectionKeys[] = {"Prev",  "XRefStm", "Type",        "W",
                                             "Index", "Filter",  "DecodeParms", "Length"};

// The offset of the newest section, from the last "startxref" near the end.
std::expected<std::uint64_t, Error> find_startxref(BytesView file) {
  const std::uint64_t length = file.size();
  const std::uint64_t lowest = length >= kStartxrefWindow ? length - kStartxrefWindow : 0;
  const std::string_view text = as_chars(file);
  std::optional<std::uint64_t> found;
  if (length >= kStartxref.size()) {
    for (std::uint64_t at = length - kStartxref.size() + 1; at-- > lowest;) {
      if (text.substr(at, kStartxref.size()) == kStartxref) {
        found = at;
        break;
      }
    }
  }
  if (!found) return std::unexpected(Error::syntax("no startxref", length));

  parser::Lexer lx(file, static_cast<std::size_t>(*found + kStartxref.size()));
  auto value = parser::parse_object(lx);
  if (!value || value->kind() != Kind::Integer || *value->as_integer() < 0) {
    return std::unexpected(Error::syntax("bad startxref value", *found));
  }
  return static_cast<std::uint64_t>(*value->as_integer());
}

// The /XRefStm offset of a trailer; anything but a number >= 0 is ignored.
std::optional<std::uint64_t> hybrid_offset(const Dictionary& trailer) {
  const Object* value = trailer.get("XRefStm");
  if (!value) return std::nullopt;
  const auto n = value->as_integral();
  if (!n || *n < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*n);
}

std::string loop_warning(std::uint64_t offset) {
  return fmt::format("cross-reference chain loops at offset {}; stopped", offset);
}

std::string retry_warning(std::uint64_t offset, const Error& error) {
  return fmt::format("xref at {} unreadable ({}); retrying relative to the header", offset, error.fmt());
}

std::string hybrid_warning(std::uint64_t offset, const Error& error) {
  return fmt::format("hybrid /XRefStm at {} unreadable: {}", offset, error.fmt());
}

// Adds an offset to the visited set; false (with the warning, and `looped`
// set) when the chain must stop there.
bool visit(std::unordered_set<std::uint64_t>& visited, std::uint64_t offset,
           std::vector<std::string>& warnings, bool& looped) {
  if (!visited.insert(offset).second || visited.size() > kMaxSections) {
    warnings.push_back(loop_warning(offset));
    looped = true;
    return false;
  }
  return true;
}

// The offset of the next older section named by a trailer's /Prev, or
// nothing when the chain ends. `lookup` finds an entry among the sections
// read so far (for /Prev given as a reference).
template <class Lookup>
std::optional<std::uint64_t> previous_offset(BytesView file, const Dictionary& trailer, std::uint64_t offset,
                                             Lookup&& lookup, std::vector<std::string>& warnings) {
  const Object* prev = trailer.get("Prev");
  if (!prev) return std::nullopt;
  if (auto n = prev->as_integer(); n && *n >= 0) return static_cast<std::uint64_t>(*n);
  if (auto id = prev->as_reference()) {
    if (auto entry = lookup(id->number);
        entry && entry->kind == XrefEntry::kInFile && entry->generation == id->generation) {
      auto object = parser::read_indirect_object(file, nullptr, entry->position, no_length, nullptr);
      if (object && object->number == id->number && object->generation == id->generation) {
        if (auto held = object->value.as_integer(); held && *held >= 0) {
          warnings.push_back(fmt::format(
              "the trailer at {} gives /Prev as the reference {} {} R; reading the offset {} it holds",
              offset, id->number, id->generation, *held));
          return static_cast<std::uint64_t>(*held);
        }
      }
    }
    warnings.push_back(
        fmt::format("the trailer at {} gives /Prev as the reference {} {} R; reading it as offset {}", offset,
                    id->number, id->generation, id->number));
    return id->number;
  }
  warnings.push_back(fmt::format(
      "the trailer at {} has a /Prev that is not an offset; the sections before it are unreachable", offset));
  return std::nullopt;
}

void remove_section_keys(Dictionary& trailer) {
  for (std::string_view key : kSectionKeys) trailer.remove(key);
}

// Whether every entry a hybrid stream lists agrees with the table's entry
// for the number, where the table has one that is not free.
bool hybrid_agrees(const XrefPart& primary, const XrefPart& hybrid, BytesView file) {
  std::vector<std::uint32_t> numbers;
  hybrid.object_numbers(numbers);
  for (std::uint32_t number : numbers) {
    const auto from_hybrid = hybrid.lookup(number, file);
    if (!from_hybrid) continue;
    const auto from_table = primary.lookup(number, file);
    if (from_table && from_table->kind != XrefEntry::kFree && *from_table != *from_hybrid) return false;
  }
  return true;
}

// Whether the chain read so far (`sections`, newest first, none of them
// the earlier chain's) may go on with the sections of `earlier` at `offset`,
// its newest section's: the earlier chain was read quietly to its end, its
// sections lie in bytes the file shares, and reading them here would meet
// none of the sections visited and stay within the chain's limits. Reading
// them again would give the same parts, without a warning.
bool earlier_goes_on(const EarlierChain* earlier, std::uint64_t offset,
                     const std::vector<XrefSection>& sections, const std::unordered_set<std::uint64_t>& visited) {
  if (earlier == nullptr || sections.empty() || !earlier->sections.quiet) return false;
  const std::vector<XrefRevision>& revisions = earlier->revisions;
  if (revisions.empty() || revisions.size() != earlier->sections.sections.size() ||
      revisions.back().offset != offset || visited.size() + revisions.size() > kMaxSections) {
    return false;
  }
  return std::none_of(revisions.begin(), revisions.end(), [&](const XrefRevision& r) {
    return r.relative_to_header || visited.contains(r.offset);
  });
}

// Reads the chain into the Sections form; nothing when the file breaks a
// condition of that form or a section cannot be read.
std::optional<XrefChain> read_sections(BytesView file, std::uint64_t header_offset, std::uint64_t decode_limit,
                                       std::vector<std::string>& warnings, const EarlierChain* earlier) {
  const std::size_t warned = warnings.size();
  auto start = find_startxref(file);
  if (!start) return std::nullopt;

  std::unordered_set<std::uint64_t> visited;
  std::vector<XrefSection> sections;
  std::vector<XrefRevision> revisions;
  std::uint64_t entry_total = 0;
  std::uint64_t byte_total = 0;
  Dictionary trailer;
  bool looped = false;

  auto add_totals = [&](const XrefPart& part) {
    entry_total = saturating_add(entry_total, part.entry_total);
    if (part.data) byte_total = saturating_add(byte_total, part.data->size());
    return entry_total <= kMaxIndexedChainEntries && byte_total <= kMaxIndexedChainBytes;
  };

  std::optional<std::uint64_t> next = *start;
  while (next) {
    const std::uint64_t offset = *next;
    if (earlier_goes_on(earlier, offset, sections, visited)) {
      for (const XrefSection& section : earlier->sections.sections) {
        if (!add_totals(section.primary) || (section.hybrid && !add_totals(*section.hybrid))) return std::nullopt;
        sections.push_back(section);
      }
      revisions.insert(revisions.end(), earlier->revisions.rbegin(), earlier->revisions.rend());
      break;
    }
    if (!visit(visited, offset, warnings, looped)) break;

    bool relative = false;
    auto indexed = index_section(file, header_offset, decode_limit, offset);
    if (!indexed) {
      if (header_offset == 0) return std::nullopt;
      warnings.push_back(retry_warning(offset, indexed.error()));
      indexed = index_section(file, header_offset, decode_limit, saturating_add(offset, header_offset));
      if (!indexed) return std::nullopt;
      relative = true;
    }
    if (!*indexed) return std::nullopt;
    IndexedSection& read = **indexed;
    revisions.push_back({offset, read.is_stream, relative});
    if (read.part.renumbered) {
      warnings.push_back(fmt::format(
          "xref subsection at {} is numbered from 1 but begins with object 0's entry; read from 0", offset));
    }
    if (!add_totals(read.part)) return std::nullopt;

    XrefSection section{std::move(read.part), std::nullopt};
    if (const auto x = hybrid_offset(read.trailer)) {
      auto hybrid = index_section(file, header_offset, decode_limit, *x);
      if (!hybrid) {
        warnings.push_back(hybrid_warning(*x, hybrid.error()));
      } else {
        if (!*hybrid) return std::nullopt;
        if (!add_totals((*hybrid)->part)) return std::nullopt;
        if (!hybrid_agrees(section.primary, (*hybrid)->part, file)) return std::nullopt;
        section.hybrid = std::move((*hybrid)->part);
      }
    }
    sections.push_back(std::move(section));
    if (sections.size() == 1) trailer = read.trailer;

    next = previous_offset(
        file, read.trailer, offset, [&](std::uint32_t n) { return lookup_sections(sections, n, file); },
        warnings);
  }

  std::reverse(revisions.begin(), revisions.end());
  remove_section_keys(trailer);

  Xref::Sections form;
  for (const XrefSection& section : sections) {
    for (const XrefPart* part : {&section.primary, section.hybrid ? &*section.hybrid : nullptr}) {
      if (!part) continue;
      form.highest_number = std::max(form.highest_number, part->highest_number);
      form.any_usable = form.any_usable || part->has_usable_entries();
    }
  }
  form.sections = std::move(sections);
  form.quiet = !looped && warnings.size() == warned;

  const Object* size_value = trailer.get("Size");
  const std::int64_t size = size_value ? size_value->as_integral().value_or(0) : 0;
  if (size < 1 || static_cast<std::uint64_t>(size) > kMaxNumber ||
      static_cast<std::uint64_t>(size) <= form.highest_number) {
    return std::nullopt;
  }
  return XrefChain{
      std::move(trailer), std::move(revisions), Xref::from_sections(std::move(form)), {}, looped};
}

// Runs the generation check over a map while checking is on.
void check_map(BytesView file, std::uint64_t header_offset, const XrefMap& entries, bool& keep_checking,
               std::set<std::uint32_t>& reported, std::vector<std::string>& messages) {
  if (!keep_checking) return;
  for (const auto& [number, entry] : entries) {
    if (!check_generation(file, header_offset, number, entry, reported, messages)) {
      keep_checking = false;
      return;
    }
  }
}

// Reads the chain into the Map form, decoding every entry.
std::expected<XrefChain, Error> read_map(BytesView file, std::uint64_t header_offset,
                                         std::uint64_t decode_limit, std::vector<std::string>& warnings) {
  auto start = find_startxref(file);
  if (!start) return std::unexpected(std::move(start.error()));

  std::unordered_set<std::uint64_t> visited;
  XrefMap global;
  std::vector<XrefRevision> revisions;
  std::uint64_t counter = 0;
  std::set<std::uint32_t> reported;
  std::vector<std::string> messages;
  bool keep_checking = true;
  // Hybrid streams read so far: their entries, or nothing when unreadable
  // (or too many to remember).
  std::unordered_map<std::uint64_t, std::optional<XrefMap>> hybrids;
  std::unordered_set<std::uint64_t> hybrids_warned;
  std::uint64_t remembered_entries = 0;
  std::vector<RejectedEntry> rejected;
  Dictionary trailer;
  std::size_t sections_read = 0;
  bool looped = false;

  std::optional<std::uint64_t> next = *start;
  while (next) {
    const std::uint64_t offset = *next;
    if (!visit(visited, offset, warnings, looped)) break;

    XrefMap entries;
    std::vector<std::uint32_t> refused;
    const std::uint64_t counter_before = counter;
    bool relative = false;
    auto read = read_section(file, header_offset, decode_limit, offset, entries, refused, counter, warnings);
    if (!read) {
      if (header_offset == 0) {
        if (sections_read > 0) {
          warnings.push_back(fmt::format("older cross-reference section at {} is unreadable: {}", offset,
                                         read.error().fmt()));
        }
        return std::unexpected(std::move(read.error()));
      }
      warnings.push_back(retry_warning(offset, read.error()));
      entries.clear();
      refused.clear();
      counter = counter_before;
      const std::uint64_t shifted = saturating_add(offset, header_offset);
      read = read_section(file, header_offset, decode_limit, shifted, entries, refused, counter, warnings);
      if (!read) return std::unexpected(std::move(read.error()));
      relative = true;
    }
    ++sections_read;
    revisions.push_back({offset, read->is_stream, relative});
    check_map(file, header_offset, entries, keep_checking, reported, messages);

    if (const auto x = hybrid_offset(read->trailer)) {
      if (auto known = hybrids.find(*x); known != hybrids.end()) {
        if (hybrids_warned.insert(*x).second) {
          warnings.push_back(
              fmt::format("hybrid /XRefStm at {} named again by the section at {}; read once", *x, offset));
        }
        if (known->second) {
          for (const auto& [number, entry] : entries) {
            if (entry.kind == XrefEntry::kFree) continue;
            auto other = known->second->find(number);
            if (other != known->second->end() && other->second != entry) refused.push_back(number);
          }
        }
      } else {
        XrefMap hybrid;
        auto hybrid_read =
            read_section(file, header_offset, decode_limit, *x, hybrid, refused, counter, warnings);
        if (!hybrid_read) {
          warnings.push_back(hybrid_warning(*x, hybrid_read.error()));
          hybrids.emplace(*x, std::nullopt);
        } else {
          check_map(file, header_offset, hybrid, keep_checking, reported, messages);
          for (const auto& [number, entry] : hybrid) {
            auto [it, inserted] = entries.try_emplace(number, entry);
            if (inserted) continue;
            if (it->second.kind == XrefEntry::kFree) {
              it->second = entry;
            } else if (it->second != entry) {
              refused.push_back(number);
            }
          }
          if (remembered_entries + hybrid.size() <= kMaxChainEntries) {
            remembered_entries += hybrid.size();
            hybrids.emplace(*x, std::move(hybrid));
          }
        }
      }
    }

    if (counter > kMaxChainEntries) {
      return std::unexpected(Error::syntax(
          fmt::format("cross-reference chain lists more than {} entries", kMaxChainEntries), offset));
    }
    rejected.reserve(rejected.size() + refused.size());
    for (std::uint32_t number : refused) rejected.push_back({offset, number});
    global.merge(entries);
    if (sections_read == 1) trailer = read->trailer;

    next = previous_offset(
        file, read->trailer, offset,
        [&](std::uint32_t n) -> std::optional<XrefEntry> {
          auto it = global.find(n);
          if (it == global.end()) return std::nullopt;
          return it->second;
        },
        warnings);
  }

  std::reverse(revisions.begin(), revisions.end());
  remove_section_keys(trailer);
  return XrefChain{std::move(trailer), std::move(revisions),
                   Xref::from_map(std::move(global), std::move(messages)), std::move(rejected), looped};
}

}  // namespace

std::expected<XrefChain, Error> read_chain(BytesView file, std::uint64_t header_offset,
                                           std::uint64_t decode_limit, std::vector<std::string>& warnings,
                                           const EarlierChain* earlier) {
  std::vector<std::string> first_pass;
  if (auto chain = read_sections(file, header_offset, decode_limit, first_pass, earlier)) {
    warnings.insert(warnings.end(), first_pass.begin(), first_pass.end());
    return std::move(*chain);
  }
  return read_map(file, header_offset, decode_limit, warnings);
}

bool check_generation(BytesView file, std::uint64_t header_offset, std::uint32_t number,
                      const XrefEntry& entry, std::set<std::uint32_t>& reported,
                      std::vector<std::string>& messages) {
  if (entry.kind != XrefEntry::kInFile) return true;
  if (reported.contains(number)) return true;
  auto generation = parser::read_object_header(file, entry.position, number);
  std::uint64_t shifted = 0;
  if (!generation && header_offset != 0 && !__builtin_add_overflow(entry.position, header_offset, &shifted)) {
    generation = parser::read_object_header(file, shifted, number);
  }
  return report_generation(number, entry, generation, reported, messages);
}

bool report_generation(std::uint32_t number, const XrefEntry& entry, std::optional<std::uint16_t> generation,
                       std::set<std::uint32_t>& reported, std::vector<std::string>& messages) {
  if (!generation || *generation == entry.generation) return true;
  if (reported.size() >= kMaxGenerationReports) {
    messages.push_back(fmt::format("additional xref/header generation disagreements omitted after {} objects",
                                   kMaxGenerationReports));
    return false;
  }
  reported.insert(number);
  messages.push_back(fmt::format("object {}: xref generation {} disagrees with object header generation {}",
                                 number, entry.generation, *generation));
  return true;
}

}  // namespace vexa::cos::document::reader
