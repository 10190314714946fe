/*
 * Puts two font programs into one document, runs share_font_programs on it and compares the
 * streams as stored. The pass returns how many programs took over another's bytes: 1 for a pair
 * that holds the same font, 0 for a pair that must stay apart. TrueType programs are assembled by
 * hand, so that two files can hold equal tables yet differ in order, padding or tail. The pass
 * draws on a work budget for decoding, which is why each call is given one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/flate.hpp"
#include "optimize/passes.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::optimize {
namespace {

using testing::objects::dict_of;
using testing::objects::written;

// The tag must have four characters, because `sfnt` copies exactly that many into the table
// record.
struct Table {
  std::string tag;
  cos::Bytes data;
};

// Writes big-endian, as sfnt files require: 6000 becomes 00 00 17 70. It overwrites in place, so
// the four bytes must already exist.
void put_u32(cos::Bytes& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A TrueType program holding the tables in the order given, each followed
// by `padding` zero bytes, then `tail` bytes after the last.
cos::Bytes sfnt(const std::vector<Table>& tables, std::size_t padding = 0, std::size_t tail = 0) {
  // Room for the 12-byte header and a 16-byte record per table comes first, so with three tables
  // the first one starts at offset 60.
  cos::Bytes out(12 + 16 * tables.size(), 0);
  put_u32(out, 0, 0x00010000);
  // This is the low byte of the 16-bit table count, which limits the helper to 255 tables.
  out[5] = static_cast<std::uint8_t>(tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const std::size_t record = 12 + 16 * i;
    for (int k = 0; k < 4; ++k) out[record + k] = static_cast<std::uint8_t>(tables[i].tag[k]);
    put_u32(out, record + 4, static_cast<std::uint32_t>(i * 977));  // checksums differ freely
    // The offset is the size of the output so far, so it has to be taken before the table's data
    // are appended.
    put_u32(out, record + 8, static_cast<std::uint32_t>(out.size()));
    put_u32(out, record + 12, static_cast<std::uint32_t>(tables[i].data.size()));
    out.insert(out.end(), tables[i].data.begin(), tables[i].data.end());
    out.insert(out.end(), padding, 0);
  }
  out.insert(out.end(), tail, 0);
  return out;
}

// Two seeds less than 251 apart give data that differ at every position.
cos::Bytes filled(std::size_t size, int seed) {
  cos::Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i * 31 + seed) % 251);
  return out;
}

// A document of two font descriptors (objects 2 and 3) whose programs are
// objects 10 and 11 under the given keys, with the given stream
// dictionaries (without /Filter) and data, Flate-compressed at the levels.
struct Pair {
  // With equal data, level 9 for `a` against level 1 for `b` makes object 10 the smaller stream,
  // and so the one whose bytes are kept.
  std::string key = "FontFile2";
  std::string dict_a = "<< >>";
  std::string dict_b = "<< >>";
  cos::Bytes a;
  cos::Bytes b;
  int level_a = 9;
  int level_b = 1;
};

cos::Document document_of(const Pair& p) {
  cos::Document doc = testing::objects::document({
      {1, "<< /Type /Catalog >>"},
      {2, "<< /Type /FontDescriptor /FontName /A /" + p.key + " 10 0 R >>"},
      {3, "<< /Type /FontDescriptor /FontName /B /" + p.key + " 11 0 R >>"},
  });
  auto stream = [](const std::string& text, const cos::Bytes& data, int level) {
    cos::Dictionary dict = dict_of(text);
    dict.set("Filter", cos::Object::name("FlateDecode"));
    // The length before compression, which padding changes: in the padding and tail case it is
    // 5414 for `a` and 5437 for `b`. The pair must still be shared, so a different /Length1 alone
    // does not keep fonts apart.
    dict.set("Length1", cos::Object::integer(static_cast<std::int64_t>(data.size())));
    return cos::Object::stream(cos::Stream::create(std::move(dict), filters::flate::encode_at(data, level)));
  };
  doc.set_object(10, 0, stream(p.dict_a, p.a, p.level_a));
  doc.set_object(11, 0, stream(p.dict_b, p.b, p.level_b));
  return doc;
}

// Dictionary text plus the data still encoded, so equal results mean equal streams and not merely
// equal decoded fonts. The object must be a stream, as the pointer is not checked.
std::string stored(const cos::Document& doc, std::uint32_t number) {
  const cos::ObjectPtr object = doc.get_object(number, 0);
  const cos::Stream* stream = object->as_stream();
  return written(stream->dict) + std::string(cos::as_chars(stream->data.bytes()));
}

TEST(FontPrograms, CopiesOfOneFontTakeTheBytesOfTheSmallest) {
  const std::vector<Table> tables = {
      {"cmap", filled(300, 1)}, {"glyf", filled(5000, 2)}, {"head", filled(54, 3)}};
  // Moving a table also changes its made-up checksum: `head` goes from 1954 to 0. The tables must
  // be matched without relying on that field.
  const std::vector<Table> reordered = {tables[2], tables[0], tables[1]};
  struct Case {
    const char* name;
    Pair pair;
  };
  std::vector<Case> cases = {
      {"same bytes", {.a = sfnt(tables), .b = sfnt(tables)}},
      {"other padding and tail", {.a = sfnt(tables), .b = sfnt(tables, 3, 14)}},
      {"other table order", {.a = sfnt(tables), .b = sfnt(reordered, 1)}},
      {"Type 1 programs of the same bytes", {.key = "FontFile", .a = filled(4000, 5), .b = filled(4000, 5)}},
  };
  for (Case& c : cases) {
    cos::Document doc = document_of(c.pair);
    WorkBudget budget = doc.decode_budget();
    EXPECT_EQ(share_font_programs(doc, budget), 1u) << c.name;
    // The first is stored at the stronger level, so it is the one kept.
    EXPECT_EQ(stored(doc, 11), stored(doc, 10)) << c.name;
    const cos::ObjectPtr kept = doc.get_object(10, 0);
    // A failed decode gives empty bytes and so fails the comparison.
    EXPECT_EQ(kept->as_stream()->decode_strict().value_or(cos::Bytes{}), c.pair.a) << c.name;
  }
}

TEST(FontPrograms, LeavesFontsThatDifferOrCannotBeRead) {
  const std::vector<Table> tables = {{"cmap", filled(300, 1)}, {"glyf", filled(5000, 2)}};
  std::vector<Table> changed = tables;
  // Flips one bit and leaves every size, offset and checksum as it was, so the difference shows
  // only in the table's data.
  changed[1].data[4000] ^= 1;
  const cos::Bytes a = sfnt(tables);
  cos::Bytes broken = sfnt(tables, 0, 14);
  // Offset 40 is the length field of the second record. The table starts at 344, so a length of
  // 6000 ends at 6344, while the program has 5358 bytes.
  put_u32(broken, 12 + 16 + 12, 6000);  // the glyf table reaches past the data
  struct Case {
    const char* name;
    Pair pair;
  };
  std::vector<Case> cases = {
      {"one byte of a table", {.a = a, .b = sfnt(changed)}},
      {"a table more", {.a = a, .b = sfnt({tables[0], tables[1], {"post", filled(32, 9)}})}},
      {"Type 1 programs of other bytes", {.key = "FontFile", .a = filled(4000, 5), .b = filled(4000, 6)}},
      {"table past the data", {.a = a, .b = broken}},
      {"other dictionary", {.dict_b = "<< /Metadata 9 0 R >>", .a = a, .b = sfnt(tables, 2)}},
  };
  for (Case& c : cases) {
    cos::Document doc = document_of(c.pair);
    const std::string before = stored(doc, 11);
    WorkBudget budget = doc.decode_budget();
    EXPECT_EQ(share_font_programs(doc, budget), 0u) << c.name;
    EXPECT_EQ(stored(doc, 11), before) << c.name;
  }

  // Without the budget to decode them nothing is compared.
  cos::Document doc = document_of({.a = a, .b = sfnt(tables, 3)});
  WorkBudget spent{100, 0};
  EXPECT_EQ(share_font_programs(doc, spent), 0u);
  // Nor in an encrypted document, whose stream data are not plain.
  cos::Document encrypted = document_of({.a = a, .b = sfnt(tables, 3)});
  // The pair differs only in padding and would otherwise be shared. The trailer entry alone must
  // hold the pass back, as no object 20 exists.
  encrypted.trailer.set("Encrypt", cos::Object::reference(20, 0));
  WorkBudget budget = encrypted.decode_budget();
  EXPECT_EQ(share_font_programs(encrypted, budget), 0u);
}

}  // namespace
}  // namespace vexa::optimize
