// Cutting a TrueType program's glyf table down to the glyphs in use.
#include "optimize/truetype_glyphs.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace vexa::optimize {
namespace {

// Reads big-endian, as sfnt data are stored. Neither reader checks bounds: the caller must have
// made sure that the bytes exist.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  // Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would be
  // shifted into the sign bit.
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         std::uint32_t{b[at + 3]};
}
// Overwrites bytes in place and never grows the vector, so the space must be there already. Bits
// above the low 16 are dropped.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 8);
  out[at + 1] = static_cast<std::uint8_t>(v);
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 24);
  out[at + 1] = static_cast<std::uint8_t>(v >> 16);
  out[at + 2] = static_cast<std::uint8_t>(v >> 8);
  out[at + 3] = static_cast<std::uint8_t>(v);
}

// Packs the characters big-endian, so the result equals what u32 reads from a directory record:
// "head" gives 0x68656164. It needs at least four characters.
constexpr std::uint32_t tag(std::string_view t) {
  return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
         (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint32_t(std::uint8_t(t[3]));
}

// Tables a PDF viewer never reads when it draws: the signature (no longer
// valid once anything changes) and the device metrics, which only hinted
// rasterisers at fixed sizes consult.
constexpr std::array kUnreadTables{tag("DSIG"), tag("hdmx"), tag("VDMX"), tag("LTSH")};

// Composite glyph flags.
constexpr std::uint16_t kArgsAreWords = 0x0001;
// Of the three transform flags at most one applies: a single scale takes 2 bytes, separate x and y
// scales take 4, a full matrix takes 8.
constexpr std::uint16_t kHaveScale = 0x0008;
// Set on each component that another one follows; the first component without it ends the list.
constexpr std::uint16_t kMoreComponents = 0x0020;
constexpr std::uint16_t kHaveXYScale = 0x0040;
constexpr std::uint16_t kHaveTwoByTwo = 0x0080;

// The sum of big-endian 32-bit words, wrapping at 2^32, with a short last word filled up with
// zeros. The bytes 00 00 00 01 02 give 1 + 0x02000000 = 0x02000001.
std::uint32_t checksum(std::span<const std::uint8_t> data) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 4 <= data.size(); i += 4) sum += u32(data, i);
  if (i < data.size()) {
    std::array<std::uint8_t, 4> tail{};
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(i), data.end(), tail.begin());
    sum += u32(tail, 0);
  }
  return sum;
}

// The components of a composite glyph's data, or none when they run past
// the data.
std::optional<std::vector<std::uint16_t>> components(std::span<const std::uint8_t> glyph) {
  std::vector<std::uint16_t> found;
  std::size_t at = 10;  // past the header
  for (;;) {
    // Flags and glyph index take four bytes. The optional parts behind them are only skipped, and
    // checked once their size is known.
    if (at + 4 > glyph.size()) return std::nullopt;
    const std::uint16_t flags = u16(glyph, at);
    found.push_back(u16(glyph, at + 2));
    // The two arguments are words or bytes. Flags 0x0021 thus advance by 4 + 4 = 8, and flags
    // 0x0008 by 4 + 2 + 2 = 8.
    at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
    if (flags & kHaveTwoByTwo)
      at += 8;
    else if (flags & kHaveXYScale)
      at += 4;
    else if (flags & kHaveScale)
      at += 2;
    // Catches a last component whose arguments or scale are cut short; the test at the top of the
    // loop would run only if another component followed.
    if (at > glyph.size()) return std::nullopt;
    if (!(flags & kMoreComponents)) return found;
  }
}

// The table directory in tag order; none when the data are not a single
// TrueType program (an OpenType program with CFF outlines has no glyf), a
// table reaches past the data, or a tag repeats.
std::optional<std::vector<SfntTable>> read_tables(std::span<const std::uint8_t> font) {
  if (font.size() < 4) return std::nullopt;
  const std::uint32_t version = u32(font, 0);
  // sfnt_tables also accepts OTTO, so programs with CFF outlines have to be turned away here.
  if (version != 0x00010000 && version != tag("true")) return std::nullopt;
  return sfnt_tables(font);
}

// Only a view: the bytes it points to must outlive the call of write_program.
struct OutTable {
  std::uint32_t tag;
  std::span<const std::uint8_t> data;
};

// A program of these tables (in tag order), each on a four-byte boundary,
// with their checksums and head's checksum adjustment.
std::vector<std::uint8_t> write_program(std::uint32_t version, const std::vector<OutTable>& out) {
  const auto n = static_cast<std::uint32_t>(out.size());
  // Ends as the base-2 logarithm of the table count, rounded down. Ten tables give 3, a search
  // range of 8 * 16 = 128 and a range shift of 160 - 128 = 32.
  std::uint32_t entry_selector = 0;
  while ((2u << entry_selector) <= n) ++entry_selector;
  const std::uint32_t search_range = (1u << entry_selector) * 16;
  // The whole directory is laid down before any table, so the file's current size is the offset of
  // the next table.
  std::vector<std::uint8_t> file(12 + std::size_t{16} * n, 0);
  put32(file, 0, version);
  put16(file, 4, n);
  put16(file, 6, search_range);
  put16(file, 8, entry_selector);
  put16(file, 10, n * 16 - search_range);
  std::optional<std::size_t> head_at;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t record = 12 + std::size_t{16} * i;
    // A multiple of four: the directory's size is one, and the loop pads after each table.
    const std::size_t at = file.size();
    // A copy, so that head's adjustment can be cleared without touching the caller's bytes.
    std::vector<std::uint8_t> data(out[i].data.begin(), out[i].data.end());
    if (out[i].tag == tag("head") && data.size() >= 12) {
      head_at = at;
      put32(data, 8, 0);  // the adjustment counts as zero in the checksums
    }
    put32(file, record, out[i].tag);
    put32(file, record + 4, checksum(data));
    put32(file, record + 8, static_cast<std::uint32_t>(at));
    // The true length, without the padding. The checksum agrees either way, because it fills a
    // short tail with zeros itself.
    put32(file, record + 12, static_cast<std::uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    while (file.size() % 4 != 0) file.push_back(0);
  }
  // Must come last, when the directory and all tables are in place and the field still reads zero.
  // The subtraction may wrap; afterwards the words of the whole file add up to 0xB1B0AFBA. The
  // checksum in head's record stays the one taken with a zero field.
  if (head_at) put32(file, *head_at + 8, 0xB1B0AFBAu - checksum(file));
  return file;
}

bool unread(std::uint32_t t) { return std::ranges::find(kUnreadTables, t) != kUnreadTables.end(); }

// Tables only text shaping and justification read.
constexpr std::array kLayoutTables{tag("GPOS"), tag("GDEF"), tag("JSTF"), tag("BASE"), tag("kern")};

// Whether a naming record is one a font's users may look for: the
// copyright, the family, style, unique, full, version and PostScript
// names, the trademark, and the typographic and WWS family and style
// names that FreeType names a face by when present.
bool naming_record(std::uint16_t id) { return id <= 7 || id == 16 || id == 17 || id == 21 || id == 22 || id == 25; }

// The name table with only its naming records; none when it is not a
// format 0 table that reads consistently or has nothing else.
std::optional<std::vector<std::uint8_t>> naming_records(std::span<const std::uint8_t> name) {
  // The six-byte header holds the format, the record count and the offset of the string storage.
  if (name.size() < 6 || u16(name, 0) != 0) return std::nullopt;
  const std::uint32_t count = u16(name, 2);
  const std::uint32_t storage = u16(name, 4);
  if (6 + std::uint64_t{12} * count > name.size() || storage > name.size()) return std::nullopt;
  std::vector<std::uint8_t> records;
  std::vector<std::uint8_t> strings;
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + std::size_t{12} * i;
    const std::uint32_t length = u16(name, at + 8);
    const std::uint64_t offset = std::uint64_t{storage} + u16(name, at + 10);
    // Tested before the record is filtered, so a string outside the table makes the whole table
    // unreadable even when its record would be dropped.
    if (offset + length > name.size()) return std::nullopt;
    if (!naming_record(u16(name, at + 6))) continue;
    records.insert(records.end(), name.begin() + at, name.begin() + at + 12);
    // The last two bytes of a record are its string's offset within the storage; they now point to
    // the place the string gets in the new storage.
    put16(records, records.size() - 2, static_cast<std::uint32_t>(strings.size()));
    strings.insert(strings.end(), name.begin() + offset, name.begin() + offset + length);
    ++kept;
  }
  // With nothing dropped, an empty table included, there is nothing to gain. Records that shared
  // one string each get a copy, so the new storage can outgrow what a 16-bit offset reaches; in
  // both cases the caller keeps the old table.
  if (kept == count || strings.size() > 0xFFFF) return std::nullopt;
  std::vector<std::uint8_t> out(6, 0);
  put16(out, 2, kept);
  put16(out, 4, 6 + 12 * kept);
  out.insert(out.end(), records.begin(), records.end());
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}

// A version 2 post table whose glyphs left out are named .notdef, holding
// only the names of the glyphs kept; none for other versions and for a
// table that does not read consistently.
std::optional<std::vector<std::uint8_t>> kept_glyph_names(std::span<const std::uint8_t> post,
                                                          const std::vector<bool>& keep) {
  // Indexes below this stand for the standard Macintosh glyph names; 258 is the first name stored
  // in the table itself.
  constexpr std::uint32_t kStandardNames = 258;
  if (post.size() < 34 || u32(post, 0) != 0x00020000) return std::nullopt;
  const std::uint32_t count = u16(post, 32);
  // The table must describe as many glyphs as maxp counts, or `keep` could not be indexed by glyph
  // id.
  if (count != keep.size() || 34 + std::uint64_t{2} * count > post.size()) return std::nullopt;
  // The offsets of the table's own names, in order.
  std::vector<std::pair<std::size_t, std::size_t>> names;
  // Each name is a length byte followed by that many characters. The recorded size includes the
  // length byte, so a name can be copied in one piece.
  for (std::size_t at = 34 + std::size_t{2} * count; at < post.size();) {
    const std::size_t length = post[at];
    if (at + 1 + length > post.size()) return std::nullopt;
    names.emplace_back(at, 1 + length);
    at += 1 + length;
  }
  // Takes the header, the glyph count and the index array; the loop overwrites the indexes, and
  // the strings follow at the end.
  std::vector<std::uint8_t> out(post.begin(), post.begin() + 34 + std::ptrdiff_t{2} * count);
  // The new number of each of the table's own names, or -1 while it has not been copied. If kept
  // glyphs use indexes 263, 260 and 263 in turn, they become 258, 259 and 258, and two strings are
  // stored.
  std::vector<std::int64_t> renumbered(names.size(), -1);
  std::vector<std::uint8_t> strings;
  std::uint32_t next = 0;
  for (std::uint32_t g = 0; g < count; ++g) {
    std::uint32_t index = u16(post, 34 + std::size_t{2} * g);
    if (!keep[g]) {
      // Index 0 is the standard name .notdef, so a dropped glyph needs no string.
      index = 0;
    } else if (index >= kStandardNames) {
      const std::uint32_t own = index - kStandardNames;
      if (own >= names.size()) return std::nullopt;
      if (renumbered[own] < 0) {
        renumbered[own] = next++;
        strings.insert(strings.end(), post.begin() + static_cast<std::ptrdiff_t>(names[own].first),
                       post.begin() + static_cast<std::ptrdiff_t>(names[own].first + names[own].second));
      }
      index = kStandardNames + static_cast<std::uint32_t>(renumbered[own]);
      if (index > 0xFFFF) return std::nullopt;
    }
    put16(out, 34 + std::size_t{2} * g, index);
  }
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}

}  // namespace

std::optional<std::vector<SfntTable>> sfnt_tables(std::span<const std::uint8_t> font) {
  if (font.size() < 12) return std::nullopt;
  const std::uint32_t version = u32(font, 0);
  if (version != 0x00010000 && version != tag("true") && version != tag("OTTO")) return std::nullopt;
  const std::uint32_t count = u16(font, 4);
  if (count == 0 || count > kMaxTrueTypeTables || 12 + std::uint64_t{16} * count > font.size())
    return std::nullopt;
  std::vector<SfntTable> tables;
  tables.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t record = 12 + std::size_t{16} * i;
    // The record's checksum, at byte 4, is skipped: it is neither verified nor carried over, since
    // write_program computes new ones.
    SfntTable t{u32(font, record), u32(font, record + 8), u32(font, record + 12)};
    // Added in 64 bits, so an offset near 2^32 cannot wrap around and pass the test.
    if (std::uint64_t{t.offset} + t.length > font.size()) return std::nullopt;
    tables.push_back(t);
  }
  // The file's own directory order is not relied on. Sorting also brings equal tags together, so
  // comparing neighbours finds any repeat.
  std::ranges::sort(tables, {}, &SfntTable::tag);
  for (std::size_t i = 1; i < tables.size(); ++i)
    if (tables[i].tag == tables[i - 1].tag) return std::nullopt;
  return tables;
}

std::optional<std::vector<std::uint8_t>> drop_unread_tables(std::span<const std::uint8_t> font) {
  const auto tables = read_tables(font);
  if (!tables || std::ranges::none_of(*tables, [](const SfntTable& t) { return unread(t.tag); })) return std::nullopt;
  // The tables are views into `font`, and they stay in the tag order that write_program expects.
  std::vector<OutTable> out;
  for (const SfntTable& t : *tables)
    if (!unread(t.tag)) out.push_back({t.tag, font.subspan(t.offset, t.length)});
  return write_program(u32(font, 0), out);
}

// First extends the wanted glyphs by the components they are built from, then rebuilds glyf, loca
// and head, and on request hmtx, name and post. Tables not rebuilt are copied as views of `font`.
// Bad glyph data end the call without a program, while an hmtx, name or post table that cannot be
// rebuilt is just kept as it is.
std::optional<KeptGlyphs> keep_truetype_glyphs(std::span<const std::uint8_t> font,
                                               std::span<const std::uint32_t> glyphs, CutOptions options) {
  const auto read = read_tables(font);
  if (!read) return std::nullopt;
  const std::vector<SfntTable>& tables = *read;
  auto find = [&](std::uint32_t t) -> const SfntTable* {
    const auto it = std::ranges::find(tables, t, &SfntTable::tag);
    return it == tables.end() ? nullptr : &*it;
  };
  const SfntTable* head = find(tag("head"));
  const SfntTable* maxp = find(tag("maxp"));
  const SfntTable* loca = find(tag("loca"));
  const SfntTable* glyf = find(tag("glyf"));
  // The minimum lengths cover the fields read next: the loca format at byte 50 of head and the
  // glyph count at byte 4 of maxp.
  if (!head || !maxp || !loca || !glyf || head->length < 54 || maxp->length < 6) return std::nullopt;
  const std::uint32_t glyph_count = u16(font, maxp->offset + 4);
  const std::int16_t loca_format = static_cast<std::int16_t>(u16(font, head->offset + 50));
  if (glyph_count == 0 || (loca_format != 0 && loca_format != 1)) return std::nullopt;
  // One entry more than there are glyphs, because a glyph ends where the next begins. For 300
  // glyphs that is 602 bytes in the short format and 1204 in the long one; a longer table is
  // accepted.
  const std::uint64_t loca_size = std::uint64_t{glyph_count + 1} * (loca_format == 0 ? 2 : 4);
  if (loca->length < loca_size) return std::nullopt;

  const std::span<const std::uint8_t> glyf_data = font.subspan(glyf->offset, glyf->length);
  auto offset_of = [&](std::uint32_t g) -> std::uint32_t {
    // The short format stores half the offset. `g` may equal the glyph count, which reads the
    // closing entry.
    return loca_format == 0 ? std::uint32_t{u16(font, loca->offset + 2 * g)} * 2
                            : u32(font, loca->offset + 4 * g);
  };
  // Each glyph's data, checked against the table.
  auto glyph_data = [&](std::uint32_t g) -> std::optional<std::span<const std::uint8_t>> {
    const std::uint32_t start = offset_of(g);
    const std::uint32_t end = offset_of(g + 1);
    // Testing the order first keeps the subtraction below from wrapping. Equal offsets are valid
    // and mean an empty glyph.
    if (end < start || end > glyf_data.size()) return std::nullopt;
    return glyf_data.subspan(start, end - start);
  };

  std::vector<bool> keep(glyph_count, false);
  // The glyphs whose components have yet to be looked at. `keep` is set as a glyph enters a level,
  // so none is visited twice and composites that refer to each other in a circle still come to an
  // end.
  std::vector<std::uint32_t> level{0};
  keep[0] = true;
  for (const std::uint32_t g : glyphs) {
    if (g < glyph_count && !keep[g]) {
      keep[g] = true;
      level.push_back(g);
    }
  }
  for (int depth = 0; !level.empty(); ++depth) {
    // Depth 0 is the requested glyphs. A glyph is met at the shallowest level that names it, so
    // the limit counts the shortest chain leading to it.
    if (depth > kMaxCompositeDepth) return std::nullopt;
    std::vector<std::uint32_t> next;
    for (const std::uint32_t g : level) {
      const auto data = glyph_data(g);
      if (!data) return std::nullopt;
      // A negative contour count marks a composite glyph. Data too short for the ten-byte header,
      // such as an empty glyph, are taken to have no components.
      if (data->size() < 10 || static_cast<std::int16_t>(u16(*data, 0)) >= 0) continue;
      const auto parts = components(*data);
      if (!parts) return std::nullopt;
      for (const std::uint16_t part : *parts) {
        if (part >= glyph_count) return std::nullopt;
        if (!keep[part]) {
          keep[part] = true;
          next.push_back(part);
        }
      }
    }
    level = std::move(next);
  }

  // The new glyf: kept glyphs in id order, each padded to an even length
  // (the short loca format counts in words).
  std::vector<std::uint8_t> new_glyf;
  std::vector<std::uint32_t> offsets(glyph_count + 1, 0);
  KeptGlyphs result;
  result.glyph_count = glyph_count;
  for (std::uint32_t g = 0; g < glyph_count; ++g) {
    // Also set for a glyph left out: it starts where the next one does and so has length zero. If
    // glyphs 0 and 2 have 13 and 20 bytes and glyph 1 is dropped, the offsets are 0, 14, 14 and
    // 34.
    offsets[g] = static_cast<std::uint32_t>(new_glyf.size());
    if (!keep[g]) continue;
    const auto data = glyph_data(g);
    if (!data) return std::nullopt;
    // A kept glyph without an outline, such as a space, is not counted.
    if (!data->empty()) ++result.kept;
    new_glyf.insert(new_glyf.end(), data->begin(), data->end());
    if (new_glyf.size() % 2 != 0) new_glyf.push_back(0);
  }
  offsets[glyph_count] = static_cast<std::uint32_t>(new_glyf.size());
  // The short format holds at most 0xFFFF words, which is 0x1FFFE bytes. The format is chosen
  // anew, so a program with long offsets may end up with short ones.
  const bool short_loca = new_glyf.size() <= 0x1FFFE;
  std::vector<std::uint8_t> new_loca((glyph_count + 1) * (short_loca ? 2 : 4), 0);
  for (std::uint32_t g = 0; g <= glyph_count; ++g) {
    if (short_loca)
      put16(new_loca, 2 * g, offsets[g] / 2);
    else
      put32(new_loca, 4 * g, offsets[g]);
  }
  std::vector<std::uint8_t> new_head(font.begin() + head->offset, font.begin() + head->offset + head->length);
  put32(new_head, 8, 0);  // checkSumAdjustment, set below
  // Has to agree with the way new_loca was written, since readers take the size of its entries
  // from this field.
  put16(new_head, 50, short_loca ? 0 : 1);

  // Horizontal metrics of the glyphs left out, zero.
  std::vector<std::uint8_t> new_hmtx;
  const SfntTable* hhea = find(tag("hhea"));
  const SfntTable* hmtx = find(tag("hmtx"));
  if (options.drop_layout && hhea != nullptr && hmtx != nullptr && hhea->length >= 36) {
    const std::uint32_t long_metrics = u16(font, hhea->offset + 34);
    // The table must hold four bytes for each long metric and two for each glyph after them.
    // Otherwise new_hmtx stays empty and the original table is used.
    if (long_metrics >= 1 && long_metrics <= glyph_count &&
        hmtx->length >= std::uint64_t{4} * long_metrics + std::uint64_t{2} * (glyph_count - long_metrics)) {
      new_hmtx.assign(font.begin() + hmtx->offset, font.begin() + hmtx->offset + hmtx->length);
      for (std::uint32_t g = 0; g < glyph_count; ++g) {
        if (keep[g]) continue;
        if (g < long_metrics) {
          // The last long metric also gives every later glyph its advance.
          if (g + 1 == long_metrics) put16(new_hmtx, 4 * g + 2, 0);
          else put32(new_hmtx, 4 * g, 0);
        } else {
          // Past the long metrics there is only a two-byte side bearing for each glyph: with 3
          // long metrics, glyph 5 has its bearing at 12 + 2 * 2 = 16.
          put16(new_hmtx, 4 * long_metrics + 2 * (g - long_metrics), 0);
        }
      }
    }
  }

  std::optional<std::vector<std::uint8_t>> new_name;
  std::optional<std::vector<std::uint8_t>> new_post;
  if (options.drop_layout) {
    // No result here means that the table is copied unchanged further down, not that the cut
    // fails.
    if (const SfntTable* name = find(tag("name"))) new_name = naming_records(font.subspan(name->offset, name->length));
    if (const SfntTable* post = find(tag("post"))) new_post = kept_glyph_names(font.subspan(post->offset, post->length), keep);
  }

  // Holds views of the vectors built above, which must not change until write_program has copied
  // them.
  std::vector<OutTable> out;
  for (const SfntTable& t : tables) {
    if (unread(t.tag)) continue;
    if (options.drop_layout && std::ranges::find(kLayoutTables, t.tag) != kLayoutTables.end()) continue;
    // Vertical text may still need the substitutions, so GSUB goes only when the caller has not
    // asked to keep it.
    if (options.drop_layout && !options.keep_substitutions && t.tag == tag("GSUB")) continue;
    if (t.tag == tag("glyf"))
      out.push_back({t.tag, new_glyf});
    else if (t.tag == tag("loca"))
      out.push_back({t.tag, new_loca});
    else if (t.tag == tag("head"))
      out.push_back({t.tag, new_head});
    else if (t.tag == tag("hmtx") && !new_hmtx.empty())
      out.push_back({t.tag, new_hmtx});
    else if (t.tag == tag("name") && new_name)
      out.push_back({t.tag, *new_name});
    else if (t.tag == tag("post") && new_post)
      out.push_back({t.tag, *new_post});
    else
      out.push_back({t.tag, font.subspan(t.offset, t.length)});
  }
  // The original version number is carried over, so a program tagged "true" keeps that tag.
  result.program = write_program(u32(font, 0), out);
  return result;
}

}  // namespace vexa::optimize
