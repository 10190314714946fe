// The system-font lookup: cache keys, candidate order, naming-table strings,
// the search folders and the CJK search itself on fonts the tests assemble.
#include "render/system_font.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vexa::render::system_font {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// A minimal TrueType font that FreeType opens: head, hhea, hmtx, loca, maxp
// and a naming table built from the records given.

struct NameRecord {
  // The platform also picks the language in name_table(), and together with the encoding it says
  // how a reader must decode the bytes.
  std::uint16_t platform;
  std::uint16_t encoding;
  std::uint16_t name_id;
  // The string as stored in the font, so the caller encodes it to match platform and encoding:
  // UTF-16BE through utf16be() for (3, 1), one byte per character for (1, 0).
  std::string bytes;
  // Points the record past the string storage.
  bool broken = false;
};

// Font files are big-endian. The parameter is wider than the field so that sizes can be passed
// directly; bits above the low 16 are dropped, so 0x12345 is stored as 23 45.
void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put32(Bytes& out, std::uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xffff);
}

// Works on code units, not characters, so a surrogate pair goes out as two units: U+1F600 becomes
// D8 3D DE 00.
std::string utf16be(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) {
    out.push_back(static_cast<char>(c >> 8));
    out.push_back(static_cast<char>(c & 0xff));
  }
  return out;
}

// Lays out a format 0 naming table: a 6-byte header, 12 bytes per record, then the string storage.
// The storage is gathered on the side while the records are written, because they come first in
// the table but point into it.
Bytes name_table(const std::vector<NameRecord>& records) {
  Bytes table;
  put16(table, 0);
  put16(table, static_cast<std::uint32_t>(records.size()));
  // Where the storage starts, counted from the start of the table: with two records, 6 + 24 = 30.
  put16(table, static_cast<std::uint32_t>(6 + 12 * records.size()));
  std::string storage;
  for (const NameRecord& r : records) {
    put16(table, r.platform);
    put16(table, r.encoding);
    // 0x409 is US English in the Windows numbering; the other platforms number languages their own
    // way, and there the field is 0.
    put16(table, r.platform == 3 ? 0x409 : 0);
    put16(table, r.name_id);
    put16(table, static_cast<std::uint32_t>(r.bytes.size()));
    // Offsets count from the start of the storage, and its size before the append is where this
    // string will begin. A broken record gets 65520, far beyond the few bytes the tests store.
    put16(table, static_cast<std::uint32_t>(r.broken ? 0xfff0 : storage.size()));
    // A broken record keeps its length field but adds no bytes, so the offsets of the records
    // after it still fit the storage.
    if (!r.broken) storage += r.bytes;
  }
  table.insert(table.end(), storage.begin(), storage.end());
  return table;
}

// The font's bytes as they sit at `base` in the file (table offsets count
// from the start of the file).
Bytes truetype_font(const std::vector<NameRecord>& records, std::uint32_t base = 0) {
  Bytes head;
  put32(head, 0x00010000);                     // version
  put32(head, 0x00010000);                     // fontRevision
  put32(head, 0);                              // checkSumAdjustment
  put32(head, 0x5F0F3CF5);                     // magicNumber
  put16(head, 0);                              // flags
  put16(head, 1000);                           // unitsPerEm
  for (int i = 0; i < 4; ++i) put32(head, 0);  // created, modified
  for (int i = 0; i < 4; ++i) put16(head, 0);  // bounding box
  put16(head, 0);                              // macStyle
  put16(head, 8);                              // lowestRecPPEM
  put16(head, 2);                              // fontDirectionHint
  put16(head, 0);                              // indexToLocFormat: short
  put16(head, 0);                              // glyphDataFormat
  Bytes hhea;
  put32(hhea, 0x00010000);
  put16(hhea, 800);
  put16(hhea, 0xff38);  // descender -200
  // Line gap, extents, caret fields, reserved words and the metric format, all zero; the count of
  // 13 brings the table to its fixed 36 bytes.
  for (int i = 0; i < 13; ++i) put16(hhea, 0);
  put16(hhea, 1);  // numberOfHMetrics
  Bytes hmtx;
  // One advance of 500 with a zero side bearing. It has to agree with numberOfHMetrics in hhea and
  // numGlyphs in maxp, which are both 1.
  put16(hmtx, 500);
  put16(hmtx, 0);
  Bytes loca;
  // One entry more than there are glyphs, in the short format that head announces. Equal start and
  // end make the single glyph empty, which is why the font does without a glyf table.
  put16(loca, 0);
  put16(loca, 0);
  Bytes maxp;
  put32(maxp, 0x00010000);
  put16(maxp, 1);  // numGlyphs
  // Version 1.0 of this table has a fixed length of 32 bytes: 4 for the version, 2 for the glyph
  // count and these 26.
  for (int i = 0; i < 13; ++i) put16(maxp, 0);
  // Kept in ascending order of tag, as the table directory requires; a new table must be inserted
  // at its sorted place.
  const std::vector<std::pair<std::string, Bytes>> tables = {
      {"head", head}, {"hhea", hhea}, {"hmtx", hmtx},
      {"loca", loca}, {"maxp", maxp}, {"name", name_table(records)},
  };

  Bytes out;
  put32(out, 0x00010000);
  put16(out, static_cast<std::uint32_t>(tables.size()));
  // The three search fields follow from the table count: the largest power of two not above 6 is
  // 4, so 4 * 16 = 64, log2(4) = 2 and 96 - 64 = 32. They are literals and must be changed
  // together with the list of tables.
  put16(out, 64);  // searchRange for 6 tables
  put16(out, 2);
  put16(out, 6 * 16 - 64);
  // The first table follows the 12-byte header and the 16-byte directory entries: with six tables
  // that is base + 108.
  std::uint32_t offset = base + 12 + 16 * static_cast<std::uint32_t>(tables.size());
  for (const auto& [tag, data] : tables) {
    out.insert(out.end(), tag.begin(), tag.end());
    // The checksum is left at zero; the tests still expect FreeType to open the font.
    put32(out, 0);
    put32(out, offset);
    put32(out, static_cast<std::uint32_t>(data.size()));
    // The directory holds the unpadded length, but the next table starts at a multiple of four:
    // head is 54 bytes long and takes up 56. The loop below pads in the same way and must visit
    // the tables in the same order, or these offsets point at the wrong data.
    offset += static_cast<std::uint32_t>((data.size() + 3) & ~std::size_t{3});
  }
  for (const auto& [tag, data] : tables) {
    out.insert(out.end(), data.begin(), data.end());
    while (out.size() % 4 != 0) out.push_back(0);
  }
  return out;
}

// A font whose family name (id 1, Windows Unicode) is `family`.
std::vector<NameRecord> family(std::u16string_view name) { return {{3, 1, 1, utf16be(name)}}; }

// A font collection of one font per family.
Bytes font_collection(const std::vector<std::u16string_view>& families) {
  const auto count = static_cast<std::uint32_t>(families.size());
  Bytes out;
  put32(out, 0x74746366);  // 'ttcf'
  put32(out, 0x00010000);
  put32(out, count);
  std::vector<Bytes> fonts;
  // The first font sits behind the 12-byte header and one 4-byte offset per font, so at 20 for two
  // fonts.
  std::uint32_t base = 12 + 4 * count;
  for (const std::u16string_view name : families) {
    put32(out, base);
    // The font is built for its final position, since its table offsets count from the start of
    // the whole collection. Its length is a multiple of four, so the next base stays aligned too.
    fonts.push_back(truetype_font(family(name), base));
    base += static_cast<std::uint32_t>(fonts.back().size());
  }
  for (const Bytes& font : fonts) out.insert(out.end(), font.begin(), font.end());
  return out;
}

// Opens face 0 of a font held in memory. FreeType reads from the given bytes without copying them,
// so the buffer must outlive this object; a temporary must not be passed.
struct FreeType {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // The checks here do not end the test, so a font that fails to open leaves face null; tests
  // assert on face before they use it.
  explicit FreeType(const Bytes& bytes) {
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
  }
  ~FreeType() {
    // The face goes first: closing the library also destroys its faces, after which this pointer
    // would no longer be valid.
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
};

// ---------------------------------------------------------------------------

TEST(SystemFontSamePath, Cases) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool same;
  };
  // Repeated slashes, trailing slashes and "." inside a path do not count. A leading "." does, so
  // "./a" equals ".//a/" while "./a/b/c.ttf" differs from "a/b/c.ttf". ".." is compared as a plain
  // component and never resolved, and letter case matters.
  const std::vector<Case> cases = {
      {"a/b/c.ttf", "a/b/c.ttf", true},
      {"a//b/c.ttf", "a/b/c.ttf", true},
      {"a/./b/c.ttf", "a/b/c.ttf", true},
      {"a/b/c.ttf/", "a/b/c.ttf", true},
      {"a/b/c.ttf/.", "a/b/c.ttf", true},
      {"/usr//share/fonts/", "/usr/share/fonts", true},
      {"//usr/share", "/usr/share", true},
      {"/./usr", "/usr", true},
      {"./a", ".//a/", true},
      {"A/b/c.ttf", "a/b/c.ttf", false},
      {"./a/b/c.ttf", "a/b/c.ttf", false},
      {"/a/b/c.ttf", "a/b/c.ttf", false},
      {"a/../b", "b", false},
      {"a/../b", "a/b", false},
      {"a/b", "a/b/c", false},
      {"a/b/c", "a/b", false},
      {"a/..b", "a/../b", false},
      {"", "", true},
      {"", ".", false},
      {"/", "//", true},
      {"/", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    // The comparison must not depend on the order of its arguments, so each row is checked both
    // ways.
    EXPECT_EQ(same_path(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

TEST(SystemFontCandidatePaths, OrderAndJoining) {
  struct Case {
    std::vector<std::string> folders;
    std::vector<std::string> names;
    std::vector<std::string> paths;
    std::vector<std::size_t> name_indices;
  };
  // Names vary fastest: every name is tried in one folder before the next folder's turn. A slash
  // is added only where the folder lacks one, an empty folder gives the bare name, and an absolute
  // name ignores the folder.
  const std::vector<Case> cases = {
      {{"A", "B"}, {"x", "y"}, {"A/x", "A/y", "B/x", "B/y"}, {0, 1, 0, 1}},
      {{"A/", ""}, {"x"}, {"A/x", "x"}, {0, 0}},
      {{"A"}, {"/abs/x", "y"}, {"/abs/x", "A/y"}, {0, 1}},
      {{"/"}, {"x"}, {"/x"}, {0}},
      {{}, {"x"}, {}, {}},
      {{"A", "B"}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    CandidatePaths candidates(c.folders, c.names);
    std::vector<std::string> paths;
    std::vector<std::size_t> indices;
    while (auto path = candidates.next()) {
      paths.push_back(*path);
      // The index belongs to the path next() has just returned, so it is read before the next
      // call. It restarts for each folder: 0, 1, 0, 1 for two folders and two names.
      indices.push_back(candidates.name_index());
    }
    EXPECT_EQ(paths, c.paths);
    EXPECT_EQ(indices, c.name_indices);
    // An exhausted sequence stays exhausted when asked again.
    EXPECT_EQ(candidates.next(), std::nullopt);
  }
}

TEST(SystemFontNameStrings, DecodesEachEncoding) {
  const Bytes font = truetype_font({
      {3, 1, 1, utf16be(u"Noto Sans CJK JP")},
      {1, 0, 1, "Caf\x8E \xA5"},                  // Mac Roman: é and bullet
      {0, 3, 1, utf16be(u"\u6E90\u30CE\u89D2")},  // Unicode platform
      {3, 10, 1, utf16be(u"A\U0001F600")},        // a surrogate pair
      {3, 1, 2, utf16be(u"Regular")},             // another name id
      {1, 1, 1, "\x82\xA0"},                      // Mac Japanese: unsupported
      {3, 0, 1, utf16be(u"Symbol")},              // Windows symbol: unsupported
      {2, 0, 1, "ISO"},                           // ISO platform: unsupported
  });
  const FreeType ft(font);
  ASSERT_NE(ft.face, nullptr);
  // Seven records carry id 1 and seven strings come back in record order. The three with an
  // unsupported encoding come out as empty strings instead of being dropped.
  EXPECT_EQ(collect_name_strings(ft.face, 1),
            (std::vector<std::string>{"Noto Sans CJK JP", "Caf\u00E9 \u2022", "\u6E90\u30CE\u89D2",
                                      "A\U0001F600", "", "", ""}));
  EXPECT_EQ(collect_name_strings(ft.face, 2), (std::vector<std::string>{"Regular"}));
  EXPECT_TRUE(collect_name_strings(ft.face, 16).empty());

  NameStrings names(ft.face, 2);
  EXPECT_EQ(names.next(), "Regular");
  EXPECT_EQ(names.next(), std::nullopt);
  EXPECT_EQ(names.next(), std::nullopt);
}

TEST(SystemFontNameStrings, UnreadableRecordIsNotYielded) {
  const Bytes font = truetype_font({
      {3, 1, 1, utf16be(u"First")},
      {3, 1, 1, utf16be(u"Broken"), true},
  });
  const FreeType ft(font);
  ASSERT_NE(ft.face, nullptr);
  // Unlike an unsupported encoding, which yields an empty string, a record whose bytes lie outside
  // the table leaves no entry at all.
  EXPECT_EQ(collect_name_strings(ft.face, 1), (std::vector<std::string>{"First"}));
}

TEST(SystemFontFamily, Fits) {
  struct Case {
    std::string_view family;
    std::vector<Ordering> fits;
  };
  using enum Ordering;
  // The region mark must be a word of its own: "TCustom" begins with TC and still fits nothing. A
  // CJK family for a region outside the four orderings, such as HK, fits none either, while the
  // catch-all font fits all four.
  const std::vector<Case> cases = {
      {"Noto Sans CJK JP", {Japan1}},
      {"Noto Serif CJK KR", {Korea1}},
      {"Noto Sans Mono CJK SC", {GB1}},
      {"Noto Sans CJK TC", {CNS1}},
      {"Noto Sans CJK HK", {}},
      {"AR PL UMing TW MBE", {CNS1}},
      {"AR PL UMing CN", {GB1}},
      {"IPAexGothic", {Japan1}},
      {"IPAPMincho", {Japan1}},
      {"NanumMyeongjo", {Korea1}},
      {"WenQuanYi Zen Hei", {GB1}},
      {"Droid Sans Fallback", {CNS1, GB1, Japan1, Korea1}},
      {"Noto Sans", {}},
      {"Inter", {}},
      {"TCustom", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<Ordering> fits;
    // This order decides the order of the collected list, so the expected lists in the table have
    // to follow it.
    for (const Ordering o : {CNS1, GB1, Japan1, Korea1}) {
      if (family_fits(c.family, o)) fits.push_back(o);
    }
    EXPECT_EQ(fits, c.fits) << c.family;
  }
}

TEST(SystemFontFolders, FromEnvironment) {
  const std::vector<std::string> system = {"/usr/share/fonts", "/usr/local/share/fonts"};
  // Builds the expected order: folders from the variable, then the system ones, then those under
  // the home folder.
  const auto with = [&](std::vector<std::string> first, std::vector<std::string> last = {}) {
    first.insert(first.end(), system.begin(), system.end());
    first.insert(first.end(), last.begin(), last.end());
    return first;
  };
  // Twenty entries, "0:1:2" and so on up to 19, of which the first sixteen are kept. The list also
  // begins with "0", which shows that the search is switched off by the whole value "0" and not by
  // an entry of that name.
  std::string many;
  std::vector<std::string> sixteen;
  for (int i = 0; i < 20; ++i) {
    many += (i ? ":" : "") + std::to_string(i);
    if (i < 16) sixteen.push_back(std::to_string(i));
  }
  struct Case {
    std::optional<std::string_view> variable;
    std::optional<std::string_view> home;
    bool enabled;
    std::vector<std::string> folders;
  };
  // "00" is an ordinary folder name, and empty entries between colons are skipped. An unset and an
  // empty variable both leave the system folders. A home that is empty or not valid UTF-8 adds
  // nothing, and a trailing slash on it is not doubled.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, true, system},
      {"0", "/home/u", false, {}},
      {"00", std::nullopt, true, with({"00"})},
      {"", std::nullopt, true, system},
      {"/a::/b/:", std::nullopt, true, with({"/a", "/b/"})},
      {many, std::nullopt, true, with(sixteen)},
      {"/x", "/home/u", true, with({"/x"}, {"/home/u/.local/share/fonts", "/home/u/.fonts"})},
      {std::nullopt, "/home/u/", true, with({}, {"/home/u/.local/share/fonts", "/home/u/.fonts"})},
      {std::nullopt, "", true, system},
      {std::nullopt, "/home/\xff", true, system},
  };
  for (const Case& c : cases) {
    const SearchFolders got = search_folders(c.variable, c.home);
    EXPECT_EQ(got.enabled, c.enabled) << c.variable.value_or("(unset)");
    EXPECT_EQ(got.folders, c.folders) << c.variable.value_or("(unset)");
  }
  EXPECT_EQ(system_font_dirs(std::nullopt), system);
}

// ---------------------------------------------------------------------------
// Files

class SystemFontFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable string;
    // afterwards it holds the name of the new folder.
    std::string pattern = (fs::temp_directory_path() / "vexa-fonts-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw, so a failed cleanup does not fail the test.
    fs::remove_all(dir_, ec);
  }

  std::string at(std::string_view rel) const { return dir_ + "/" + std::string(rel); }

  std::string write(std::string_view rel, const Bytes& bytes) const {
    const std::string path = at(rel);
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary that is closed at the end of the statement, so the file is
    // complete on disk when the path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::string dir_;
};

TEST_F(SystemFontFiles, CacheLoadsRegularFilesOnly) {
  const Bytes data = {1, 2, 3};
  const std::string font = write("a/font.ttf", data);
  // Opening a fifo for reading normally waits for a writer, and there is none here, so a plain
  // open would hang the test.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  // A sparse file just over the size limit: refused before reading.
  {
    const int fd = ::open(at("huge.ttf").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxFontFileBytes + 1)), 0);
    ::close(fd);
  }
  write("empty.ttf", {});

  FontFileCache cache;
  const FontBytes bytes = cache.load(font);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(*bytes, data);
  EXPECT_EQ(cache.load(at("missing.ttf")), nullptr);
  EXPECT_EQ(cache.load(at("a")), nullptr);     // a folder
  EXPECT_EQ(cache.load(at("fifo")), nullptr);  // never blocks
  EXPECT_EQ(cache.load("/dev/null"), nullptr);
  EXPECT_EQ(cache.load(at("huge.ttf")), nullptr);
  EXPECT_EQ(cache.load(""), nullptr);
  // The explicit length keeps the zero byte in the string; as a C string the path would end there
  // and name another file, "a".
  EXPECT_EQ(cache.load(std::string("a\0b", 3)), nullptr);
  // An empty file counts as loaded: the result is a non-null pointer to no bytes, distinct from
  // the null of a refused file.
  const FontBytes empty = cache.load(at("empty.ttf"));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->empty());
  // Nine different paths were asked for, and the refused ones have entries as well as the two that
  // loaded.
  EXPECT_EQ(cache.size(), 9u);

  // The same path spelt differently is the same entry, answered from memory.
  fs::remove(font);
  // The file is gone by now, so the bytes can come only from the entry made by the first load.
  EXPECT_EQ(cache.load(dir_ + "//a/./font.ttf/"), bytes);
  // A missing file stays missing for the cache.
  write("missing.ttf", data);
  EXPECT_EQ(cache.load(at("missing.ttf")), nullptr);
  EXPECT_EQ(cache.size(), 9u);
}

TEST_F(SystemFontFiles, FindCjkFaceIsGated) {
  write("opentype/noto/NotoSansCJK-Regular.ttc", font_collection({u"Noto Sans CJK JP", u"Noto Sans CJK KR"}));
  const SearchFolders folders{true, {dir_}};
  const SearchFolders disabled = search_folders("0", std::nullopt);
  struct Case {
    std::uint8_t flag;
    const SearchFolders* folders;
    bool found;
  };
  // Exactly 1 switches the search on; 2 and 255 do not count as true. The last row uses the same
  // folders as the first three, so there the flag alone makes the difference.
  const std::vector<Case> cases = {
      {0, &folders, false},  {2, &folders, false}, {255, &folders, false},
      {1, &disabled, false}, {1, &folders, true},
  };
  for (const Case& c : cases) {
    // A cache per row, so that the size check below speaks for this row alone.
    FontFileCache cache;
    const auto face = find_cjk_face(c.flag, Ordering::Japan1, false, *c.folders, cache);
    EXPECT_EQ(face.has_value(), c.found) << int(c.flag);
    // Without the search no file is even looked at.
    if (!c.found) {
      EXPECT_EQ(cache.size(), 0u) << int(c.flag);
    }
  }
  // An ordering the font hook should never pass finds nothing.
  FontFileCache cache;
  // Flag and folders would allow a search here, so the empty result is due to the ordering.
  EXPECT_EQ(find_cjk_face(1, static_cast<Ordering>(9), false, folders, cache), std::nullopt);
  // The process-wide entry point applies the flag before the environment.
  EXPECT_EQ(find_cjk_face(0, Ordering::Japan1, false), std::nullopt);
}

TEST_F(SystemFontFiles, FindCjkFacePicksFileAndFace) {
  const std::string first = dir_ + "/first";
  // Ends in a slash on purpose: the expected paths below append to it directly, which checks that
  // joining does not double the slash.
  const std::string second = dir_ + "/second/";
  // The order of the families sets the face indices expected below: JP 0, KR 1, SC 2, TC 3.
  write(
      "second/opentype/noto/NotoSansCJK-Regular.ttc",
      font_collection({u"Noto Sans CJK JP", u"Noto Sans CJK KR", u"Noto Sans CJK SC", u"Noto Sans CJK TC"}));
  write("second/opentype/noto/NotoSerifCJK-Regular.ttc",
        font_collection({u"Noto Serif CJK JP", u"Noto Serif CJK KR"}));
  // Not a font: skipped.
  write("first/NotoSansCJK-Regular.ttc", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'});
  // A Japanese-only file with a family name that says nothing: taken for
  // Japanese by its file name, and for nothing else.
  write("first/opentype/ipafont-gothic/ipag.ttf", truetype_font(family(u"Plain")));
  // A catch-all font after everything else.
  write("second/truetype/droid/DroidSansFallbackFull.ttf", truetype_font(family(u"Droid Sans Fallback")));

  struct Case {
    Ordering ordering;
    bool serif;
    std::string path;
    int index;
  };
  const std::vector<Case> cases = {
      {Ordering::Japan1, false, first + "/opentype/ipafont-gothic/ipag.ttf", 0},
      {Ordering::Korea1, false, second + "opentype/noto/NotoSansCJK-Regular.ttc", 1},
      {Ordering::GB1, false, second + "opentype/noto/NotoSansCJK-Regular.ttc", 2},
      {Ordering::CNS1, false, second + "opentype/noto/NotoSansCJK-Regular.ttc", 3},
      {Ordering::Korea1, true, second + "opentype/noto/NotoSerifCJK-Regular.ttc", 1},
      // A serif collection without the ordering's face is still a fitting
      // file (it covers every ordering), so it wins over the sans one.
      {Ordering::GB1, true, second + "opentype/noto/NotoSerifCJK-Regular.ttc", 0},
  };
  FontFileCache cache;
  for (const Case& c : cases) {
    const auto face = find_cjk_face(1, c.ordering, c.serif, SearchFolders{true, {first, second}}, cache);
    ASSERT_TRUE(face.has_value()) << c.path;
    EXPECT_EQ(face->path, c.path);
    EXPECT_EQ(face->index, c.index) << c.path;
    // The face carries the bytes the cache holds for its path, so asking the cache again gives an
    // equal result.
    EXPECT_EQ(face->bytes, cache.load(c.path));
  }

  // With only a Japanese-only file and the catch-all font left, Korean gets
  // the catch-all.
  fs::remove(at("second/opentype/noto/NotoSansCJK-Regular.ttc"));
  fs::remove(at("second/opentype/noto/NotoSerifCJK-Regular.ttc"));
  // The earlier cache still holds the two collections just removed and would go on answering from
  // memory, so the changed folders need a new one.
  FontFileCache fresh;
  const auto fallback =
      find_cjk_face(1, Ordering::Korea1, false, SearchFolders{true, {first, second}}, fresh);
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(fallback->path, second + "truetype/droid/DroidSansFallbackFull.ttf");
  EXPECT_EQ(fallback->index, 0);

  // The naming table counts even where the file name says otherwise.
  write("third/truetype/nanum/NanumGothic.ttf", truetype_font(family(u"IPAGothic")));
  // The family IPAGothic makes this a Japanese font although the file is called NanumGothic. The
  // Korean search below gets the same file through its name, so either sign is enough.
  const auto renamed = find_cjk_face(1, Ordering::Japan1, false, SearchFolders{true, {at("third")}}, fresh);
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ(renamed->path, at("third/truetype/nanum/NanumGothic.ttf"));
  EXPECT_EQ(find_cjk_face(1, Ordering::Korea1, false, SearchFolders{true, {at("third")}}, fresh)->path,
            renamed->path);

  // Nothing fitting at all.
  FontFileCache empty_cache;
  // The folder holds a text file and a font that counts as Japanese only. Korean therefore gets no
  // face at all rather than one made for another ordering.
  EXPECT_EQ(find_cjk_face(1, Ordering::Korea1, false, SearchFolders{true, {first}}, empty_cache),
            std::nullopt);
}

}  // namespace
}  // namespace vexa::render::system_font
