/*
 * Checks the functions that make PDF bytes from other files: converting, creating, combining,
 * splitting and extracting. Converting, creating and combining take named bytes, while splitting
 * and extracting take the id of a document open in the session. Either way the result is bytes or
 * an Error and does not become an open document. Most tests build pages whose text names them,
 * reopen the result and read the texts back, so a lost, doubled or misplaced page shows up by
 * name.
 */
#include "engine/assemble.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cos/writer.hpp"
#include "organize/page_list.hpp"
#include "testing/image_files.hpp"
#include "testing/page_texts.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine::files {
namespace {

using testing::shared;

// Pages whose text names them ("A1", "A2", ...).
SharedFile pages_pdf(std::string_view prefix, std::size_t count) {
  // The names count from 1 while the engine's page indices count from 0, so index 2 of "P" pages
  // is "P3".
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) texts.push_back(fmt::format("{}{}", prefix, i + 1));
  return shared(testing::text_pages(texts));
}

// The text each page shows ("?" for none); empty when the bytes do not open.
std::vector<std::string> page_texts(const SharedFile& bytes) {
  // Null bytes and bytes that do not open both give an empty list, so a comparison with the
  // expected page names fails instead of crashing.
  if (!bytes) return {};
  auto document = cos::Document::open(bytes);
  if (!document) return {};
  return testing::page_texts(*document);
}

using Texts = std::vector<std::string>;

// Serves as input that has to be refused, and also as a marker: where a test succeeds with these
// bytes among its inputs, they were not read as a PDF.
const SharedFile kGarbage = shared("this is no PDF at all");

// ---- Conversion and new documents ----

TEST(EngineFiles, ConversionRecognisesInputsByContentFirst) {
  const std::string pdf = testing::text_pages({"X"});
  const std::string png =
      testing::images::as_string(testing::images::write_png({.width = 4,
                                                             .height = 2,
                                                             .colour_type = PNG_COLOR_TYPE_GRAY,
                                                             .samples = testing::images::ramp(4, 2, 1)}));
  struct Case {
    std::string name;
    SharedFile bytes;
    // The kind found, or the error text.
    std::optional<create::InputKind> kind;
    std::string error;
  };
  // Content decides before the name, so a PNG called photo.txt is an image. Eight bytes of junk
  // before the PDF header are accepted, but in late.pdf the five bytes of "%PDF-" start at offset
  // 1020 and end one byte past the first 1024, and the name alone doesn't save it. "BMxx" begins
  // like a bitmap yet stays text. Plain words need the .txt ending, in either case; with .md or no
  // name they are refused. An accented letter after a byte order mark converts, while the
  // character on the second line of chinese.txt does not.
  const std::vector<Case> cases = {
      {"plain.pdf", shared(pdf), create::InputKind::Pdf, ""},
      {"junk-first.bin", shared("garbage\n" + pdf), create::InputKind::Pdf, ""},
      {"late.pdf", shared(std::string(1020, ' ') + "%PDF-1.7"), std::nullopt,
       "couldn't use late.pdf: this file type can't be converted; use a PDF, an image or a .txt file"},
      {"report.TXT", shared("plain words"), create::InputKind::Text, ""},
      {"report.md", shared("plain words"), std::nullopt,
       "couldn't use report.md: this file type can't be converted; use a PDF, an image or a .txt file"},
      {"", shared("plain words"), std::nullopt,
       "couldn't use : this file type can't be converted; use a PDF, an image or a .txt file"},
      {"photo.txt", shared(png), create::InputKind::Image, ""},
      {"BM.txt", shared("BMxx"), create::InputKind::Text, ""},
      {"broken.pdf", shared("%PDF-1.7\nnothing else"), std::nullopt, "couldn't use broken.pdf: "},
      {"naive.txt", shared("\xEF\xBB\xBFna\xC3\xAFve"), create::InputKind::Text, ""},
      {"chinese.txt", shared("one\n\xE4\xB8\xAD"), std::nullopt, "line 2"},
  };
  Session session;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto converted = convert_to_pdf(session, c.name, c.bytes);
    if (!c.kind) {
      ASSERT_FALSE(converted);
      if (c.error == "line 2") {
        EXPECT_EQ(converted.error().kind(), Error::Kind::Create);
        EXPECT_NE(converted.error().fmt().find("(line 2)"), std::string::npos) << converted.error().fmt();
      } else {
        EXPECT_EQ(converted.error().kind(), Error::Kind::CannotUse);
        EXPECT_TRUE(converted.error().fmt().starts_with(c.error)) << converted.error().fmt();
      }
      continue;
    }
    ASSERT_TRUE(converted) << converted.error().fmt();
    EXPECT_EQ(converted->kind, *c.kind);
    if (*c.kind == create::InputKind::Pdf) {
      EXPECT_EQ(converted->bytes, c.bytes);  // the very same bytes
    } else {
      // page_texts is empty for bytes that do not open as well, so this asks for a readable PDF
      // with at least one page.
      EXPECT_EQ(page_texts(converted->bytes).empty(), false);
    }
  }
  // Converting takes the session but leaves no document open in it.
  EXPECT_TRUE(session.documents().empty());
}

TEST(EngineFiles, NewDocuments) {
  Session session;
  auto blank = create_blank(session, 2, 300, 400);
  ASSERT_TRUE(blank) << blank.error().fmt();
  EXPECT_EQ(page_texts(*blank).size(), 2u);

  // A count of zero is an error, not a PDF without pages.
  auto none = create_blank(session, 0, 300, 400);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().fmt(), "invalid page size or count");

  auto text = create_from_text(session, "Title", "one line\nanother");
  ASSERT_TRUE(text) << text.error().fmt();
  EXPECT_FALSE(page_texts(*text).empty());

  const SharedFile png = shared(testing::images::as_string(
      testing::images::write_png({.width = 200,
                                  .height = 100,
                                  .colour_type = PNG_COLOR_TYPE_GRAY,
                                  .samples = testing::images::ramp(200, 100, 1)})));
  // At 144 dpi, 200 by 100 pixels make 200 / 144 * 72 = 100 by 50 points, the box expected below.
  // The same bytes given twice still make two pages.
  auto images = create_from_images(session, {{"scan.png", png}, {"again.png", png}}, 144.0);
  ASSERT_TRUE(images) << images.error().fmt();
  auto document = cos::Document::open(*images);
  ASSERT_TRUE(document);
  auto pages = organize::pages(*document);
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 2u);
  for (const organize::PageRef& page : *pages) {
    cos::Bytes box;
    // The box is read through the inherited attributes, since a page may take it from its parent,
    // and written out as text so that it can be compared in one piece.
    cos::writer::write_object(*page.inherited.get("MediaBox"), box);
    EXPECT_EQ(cos::as_chars(box), "[0 0 100 50]");
  }

  // Creation errors come back as they are: the resolution first, then the
  // empty list, then the first file that can't be read.
  struct Refusal {
    std::vector<ImageInput> inputs;
    std::optional<double> dpi;
    std::string error;
  };
  // The first case is wrong twice, with no images and 1200.5 above the limit of 1200, so its
  // message tells which check runs first. In the last, broken.png is a bare PNG signature and
  // later.png can't be read either, yet the error names broken.png.
  const std::vector<Refusal> refusals = {
      {{}, 1200.5, "image DPI must be finite and between 1 and 1200"},
      {{}, std::nullopt, "no images"},
      {{{"scan.png", png}, {"broken.png", shared("\x89PNG\r\n\x1A\n")}, {"later.png", kGarbage}},
       std::nullopt,
       "broken.png: "},
  };
  for (const Refusal& r : refusals) {
    auto refused = create_from_images(session, r.inputs, r.dpi);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Error::Kind::Create);
    EXPECT_TRUE(refused.error().fmt().starts_with(r.error)) << refused.error().fmt();
  }
  EXPECT_TRUE(session.documents().empty());
}

TEST(EngineFiles, CombineInputBytesKeepsPdfsAndConvertsTheRest) {
  Session session;
  const SharedFile pdf = pages_pdf("A", 1);
  auto kept = combine_input_bytes(session, "a.pdf", pdf);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, pdf);  // shared, not copied

  // Unrecognised bytes named .pdf go on to the reader, which reports them.
  auto damaged = combine_input_bytes(session, "Damaged.PDF", kGarbage);
  ASSERT_TRUE(damaged);
  EXPECT_EQ(*damaged, kGarbage);

  // The same bytes passed a moment ago under a name ending in .PDF. For bytes that are not
  // recognised the name decides whether they go on or are refused here.
  auto other = combine_input_bytes(session, "data.bin", kGarbage);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().fmt(),
            "couldn't use data.bin: this file type can't be converted; use a PDF, an image or a .txt file");

  // Text is converted on the way, so what comes back opens as a PDF.
  auto text = combine_input_bytes(session, "notes.txt", shared("some notes"));
  ASSERT_TRUE(text) << text.error().fmt();
  EXPECT_TRUE(cos::Document::open(*text));
}

// ---- Combining ----

TEST(EngineFiles, CombineRangesAndGroups) {
  const SharedFile a = pages_pdf("A", 3);
  const SharedFile b = pages_pdf("B", 2);
  const auto input = [](std::string name, SharedFile bytes, std::optional<std::string> pages = std::nullopt) {
    return CombineInput{std::move(name), std::move(bytes), std::move(pages)};
  };
  // A case expects either pages or an error; a non-empty error text selects which of the two is
  // checked.
  struct Case {
    std::string what;
    std::vector<CombineInput> inputs;
    std::optional<std::vector<std::uint64_t>> groups;  // none: ungrouped
    Texts pages;                                       // or, when empty, the error's start
    std::string error;
  };
  // Ranges count pages from 1, and a blank one means the whole file. " 2- " runs to the last page,
  // and "2,1" keeps its order, giving B2 before B1. The output follows the inputs, not the groups:
  // 1 2 1 gives A1, B1, B2, A3. Group numbers are mere labels, so 7 and 7000 do as well as 1 and
  // 2, and entries beyond the last input are ignored. A bad range is reported under the name of
  // the input that asked for it, a2.pdf, even where the group's document came from a.pdf.
  const std::vector<Case> cases = {
      {"all pages", {input("a.pdf", a), input("b.pdf", b)}, std::nullopt, {"A1", "A2", "A3", "B1", "B2"}, ""},
      {"blank range",
       {input("a.pdf", a, "  "), input("b.pdf", b, "")},
       std::nullopt,
       {"A1", "A2", "A3", "B1", "B2"},
       ""},
      {"open range",
       {input("a.pdf", a, " 2- "), input("b.pdf", b, "2,1")},
       std::nullopt,
       {"A2", "A3", "B2", "B1"},
       ""},
      {"page past the end", {input("a.pdf", a), input("c.pdf", a, "9")}, std::nullopt, {}, "c.pdf: "},
      {"unreadable second",
       {input("a.pdf", a), input("bad.pdf", kGarbage)},
       std::nullopt,
       {},
       "couldn't use bad.pdf: "},
      // The third input belongs to the first one's group: it is not opened
      // again (its own bytes are never read) and reuses that document.
      {"groups 1 2 1",
       {input("a.pdf", a, "1"), input("b.pdf", b), input("a again", kGarbage, "3")},
       std::vector<std::uint64_t>{1, 2, 1},
       {"A1", "B1", "B2", "A3"},
       ""},
      // Inputs past the end of the group list are files of their own.
      {"short group list",
       {input("a.pdf", a), input("bad.pdf", kGarbage)},
       std::vector<std::uint64_t>{1},
       {},
       "couldn't use bad.pdf: "},
      {"long group list",
       {input("a.pdf", a, "1"), input("b.pdf", b, "1")},
       std::vector<std::uint64_t>{7, 7000, 3, 7},
       {"A1", "B1"},
       ""},
      {"grouped range error",
       {input("a.pdf", a), input("a2.pdf", a, "0")},
       std::vector<std::uint64_t>{1, 1},
       {},
       "a2.pdf: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new session for each case, so that nothing carries over from the one before.
    Session session;
    auto result = c.groups ? combine(session, c.inputs, *c.groups, FieldConflicts::Rename)
                           : combine_ungrouped(session, c.inputs, FieldConflicts::Rename);
    if (!c.error.empty()) {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().fmt().starts_with(c.error)) << result.error().fmt();
      continue;
    }
    ASSERT_TRUE(result) << result.error().fmt();
    EXPECT_EQ(page_texts(result->bytes), c.pages);
    EXPECT_TRUE(result->renamed_fields.empty());
  }
}

TEST(EngineFiles, CommandLineCombineMatchesTheUngroupedOrder) {
  Session session;
  const SharedFile a = pages_pdf("A", 2);
  const SharedFile b = pages_pdf("B", 3);
  // The inputs are given as b, a so that the result shows the order given and not one sorted by
  // name.
  auto cli = combine_cli(session, {{"b", b}, {"a", a}});
  ASSERT_TRUE(cli) << cli.error().fmt();
  auto tool =
      combine_ungrouped(session, {{"b", b, std::nullopt}, {"a", a, std::nullopt}}, FieldConflicts::Rename);
  ASSERT_TRUE(tool);
  EXPECT_EQ(page_texts(*cli), (Texts{"B1", "B2", "B3", "A1", "A2"}));
  EXPECT_EQ(page_texts(*cli), page_texts(tool->bytes));

  // A file given twice is opened once but copied for each mention.
  auto twice = combine_cli(session, {{"a", a}, {"b", b}, {"a", a}});
  ASSERT_TRUE(twice) << twice.error().fmt();
  EXPECT_EQ(page_texts(*twice), (Texts{"A1", "A2", "B1", "B2", "B3", "A1", "A2"}));

  // One unreadable input fails the whole call, and the error uses the label it was given with.
  auto bad = combine_cli(session, {{"a", a}, {"scan", kGarbage}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), Error::Kind::CannotUse);
  EXPECT_TRUE(bad.error().fmt().starts_with("couldn't use scan: ")) << bad.error().fmt();
}

// ---- Splitting and extracting ----

// Five pages with top-level bookmarks A, B, C to pages 5, 1 and 5.
SharedFile outlined_pdf() {
  // The references below are written out by hand, so the order of the pushes matters: 1 is the
  // catalog, 2 the page tree, 3 to 7 the pages, 8 the outline and 9 to 11 its entries. Thus 7 0 R
  // is the fifth page and 3 0 R the first.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /Outlines 8 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>"};
  for (int i = 0; i < 5; ++i) objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>");
  objects.push_back("<< /Type /Outlines /First 9 0 R /Last 11 0 R /Count 3 >>");
  objects.push_back("<< /Title (A) /Parent 8 0 R /Next 10 0 R /Dest [7 0 R /Fit] >>");
  objects.push_back("<< /Title (B) /Parent 8 0 R /Prev 9 0 R /Next 11 0 R /Dest [3 0 R /Fit] >>");
  objects.push_back("<< /Title (C) /Parent 8 0 R /Prev 10 0 R /Dest [7 0 R /Fit] >>");
  return shared(testing::make_pdf(objects));
}

TEST(EngineFiles, BookmarkSplitPointsAreByPageOnePerPage) {
  Session session;
  auto id = session.open_document("o.pdf", std::nullopt, outlined_pdf());
  ASSERT_TRUE(id);
  using Points = std::vector<std::pair<std::uint64_t, std::string>>;
  // Sorted by page index, not by place in the outline: B points to the first page and comes first
  // as 0, A to the fifth as 4. C points to the fifth page too and is dropped, as A came before it.
  const Points expected = {{0, "B"}, {4, "A"}};
  EXPECT_EQ(split_points_by_bookmarks(session, *id), expected);
  // An unknown id gives an empty list here, whereas splitting reports an error.
  EXPECT_EQ(split_points_by_bookmarks(session, *id + 1), Points{});
  // Without an object model the outline the report read last serves.
  (void)session.find(*id)->report();
  // The model may go only after the report has been asked for, as the report is what leaves an
  // outline to fall back on.
  session.find(*id)->object_model.reset();
  EXPECT_EQ(split_points_by_bookmarks(session, *id), expected);
}

TEST(EngineFiles, SplitAndExtract) {
  Session session;
  auto id = session.open_document("p.pdf", std::nullopt, pages_pdf("P", 5));
  ASSERT_TRUE(id);
  // Reduces the parts to the texts of their pages and checks on the way that first and end, which
  // is exclusive, span as many pages as the bytes hold. An error becomes an empty list, which none
  // of the expected results equals.
  const auto shape = [](const std::expected<std::vector<SplitPart>, Error>& parts) {
    std::vector<Texts> out;
    if (!parts) return out;
    for (const SplitPart& part : *parts) {
      Texts texts = page_texts(part.bytes);
      EXPECT_EQ(texts.size(), part.end - part.first);
      out.push_back(std::move(texts));
    }
    return out;
  };
  EXPECT_EQ(shape(split(session, *id, organize::SplitEvery{2})),
            (std::vector<Texts>{{"P1", "P2"}, {"P3", "P4"}, {"P5"}}));
  // Split points are 0-based: 3 means that the second part starts with P4.
  EXPECT_EQ(shape(split(session, *id, organize::SplitBefore{{3}})),
            (std::vector<Texts>{{"P1", "P2", "P3"}, {"P4", "P5"}}));
  EXPECT_EQ(shape(split_by_size(session, *id, std::numeric_limits<std::uint64_t>::max())),
            (std::vector<Texts>{{"P1", "P2", "P3", "P4", "P5"}}));
  // No page fits into one byte. A part still gets at least one page, so a limit that is too small
  // gives single pages and not an error.
  EXPECT_EQ(shape(split_by_size(session, *id, 1)),
            (std::vector<Texts>{{"P1"}, {"P2"}, {"P3"}, {"P4"}, {"P5"}}));

  // Pages come out in the order asked for, so {2, 0} gives P3 before P1.
  auto picked = extract_pages(session, *id, {2, 0});
  ASSERT_TRUE(picked) << picked.error().fmt();
  EXPECT_EQ(page_texts(*picked), (Texts{"P3", "P1"}));
  // Index 7 is reported as page 8, counted from 1 for the reader. The valid index 0 beside it
  // doesn't lead to a partial result.
  auto missing = extract_pages(session, *id, {0, 7});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), Error::Kind::Organize);
  EXPECT_EQ(missing.error().fmt(), "page 8 does not exist");
  // Neither the parts nor the extracted pages were added to the session; only the source is open.
  EXPECT_EQ(session.documents().size(), 1u);
}

TEST(EngineFiles, SplitAndExtractRefuseUnknownAndReadOnlyDocuments) {
  Session session;
  auto id = session.open_document("p.pdf", std::nullopt, pages_pdf("P", 2));
  ASSERT_TRUE(id);
  OpenDocument& document = *session.find(*id);
  // Puts the document into the state of one that can be shown but not edited: no object model, and
  // a reason that ends up at the end of the error text.
  document.object_model.reset();
  document.read_only_reason = "it is read-only";
  const std::string no_such = "no such document";
  const std::string read_only = "this document can't be edited: it is read-only";
  EXPECT_EQ(split(session, 99, organize::SplitEvery{1}).error().fmt(), no_such);
  EXPECT_EQ(split_by_size(session, 99, 1).error().fmt(), no_such);
  EXPECT_EQ(extract_pages(session, 99, {0}).error().fmt(), no_such);
  // The arguments would suit a document of two pages, so the refusal can only come from its state.
  EXPECT_EQ(split(session, *id, organize::SplitEvery{1}).error().fmt(), read_only);
  EXPECT_EQ(split_by_size(session, *id, 1).error().fmt(), read_only);
  EXPECT_EQ(extract_pages(session, *id, {0}).error().fmt(), read_only);
}

}  // namespace
}  // namespace vexa::engine::files
