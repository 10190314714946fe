// The export tools through the dispatcher: pages as PNG, JPEG and TIFF files
// (opened again with libpng and libtiff), every image of the pages as files,
// the text of pages, and the page-parallel writer with its order, its first
// error and its stop. Files go into a temporary folder.
#include "automation/documents/export_tools.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "testing/image_pages.hpp"

namespace vexa::automation {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::call_error;
using test_support::call_json;
using test_support::read_file;

// The length is passed explicitly because PDF bytes may contain zeros, at which a plain C string
// would end.
std::string bytes_text(const cos::SharedBuffer& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// Rows are packed without padding, so pixel (x, y) starts at (y * width + x) * channels.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;
  std::vector<std::uint8_t> pixels;  // rows of `channels` bytes a pixel
};

// A PNG file read with libpng; no pixels when it does not read.
Picture read_png(const fs::path& path) {
  Picture out;
  png_image image{};
  // libpng's simplified reader requires the version to be set and the rest of the structure to be
  // zero before the first call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  // Setting the format after the header is read makes libpng convert to 8-bit RGB or RGBA. Gray
  // files thus come back with three equal channels, and four channels mean that the file has
  // transparency.
  image.format = (image.format & PNG_FORMAT_FLAG_ALPHA) ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // The alpha flag can still be tested after the assignment above, since PNG_FORMAT_RGBA includes
  // it and PNG_FORMAT_RGB does not.
  out.channels = (image.format & PNG_FORMAT_FLAG_ALPHA) ? 4 : 3;
  // The size follows from the format, so it must be taken after the format is chosen: 3 x 2 pixels
  // in RGB need 18 bytes.
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  // Returns a fresh Picture because out already holds a channel count and perhaps half-filled
  // pixels. The row stride of 0 asks for packed rows.
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return Picture{};
  out.width = image.width;
  out.height = image.height;
  return out;
}

// The size of a TIFF file's first image, read with libtiff.
std::pair<std::uint32_t, std::uint32_t> tiff_size(const fs::path& path) {
  // This silences libtiff's warnings for the whole process, not just for this file.
  TIFFSetWarningHandler(nullptr);
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return {0, 0};
  // TIFFGetField leaves its target alone when a tag is absent, so the zeros stand for a missing
  // size. Its arguments are variadic, so the variables must be exactly 32 bits wide, as these two
  // tags expect.
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFClose(tiff);
  return {width, height};
}

class ExportToolsTest : public test_support::ToolSessionTest {
 protected:
  std::vector<std::string> names_in(const std::string& folder_name) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path() / folder_name)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted to make comparisons
    // stable.
    std::sort(names.begin(), names.end());
    return names;
  }
};

// ---- Page images ----

TEST_F(ExportToolsTest, PagesAsPngJpegAndTiff) {
  const std::uint64_t id = open("report.pdf", test_support::sized_pages({{200, 100}, {300, 100}, {100, 50}}));
  // Without a pages argument every page is exported, and without a format the files are PNG.
  const json png =
      call_json(session, "doc_export_images", json{{"doc", id}, {"folder", "out"}, {"dpi", 144}});
  EXPECT_EQ(png.at("count"), 3);
  // The member appears only when some page had to be drawn at a lower resolution than asked.
  EXPECT_FALSE(png.contains("lower_dpi"));
  const fs::path out = folder.path() / "out";
  EXPECT_EQ(png.at("files"),
            json::array({(out / "report_page_1.png").string(), (out / "report_page_2.png").string(),
                         (out / "report_page_3.png").string()}));
  // Page 2 measures 300 x 100 points; at 144 dpi each point becomes two pixels, which gives 600 x
  // 200.
  const Picture second = read_png(out / "report_page_2.png");
  EXPECT_EQ(second.width, 600u);
  EXPECT_EQ(second.height, 200u);
  EXPECT_EQ(second.channels, 3);

  // Files are listed in the order the pages were asked for, but each name carries the page's own
  // number. The format tiff gets the extension .tif.
  const json tiff =
      call_json(session, "doc_export_images",
                json{{"doc", id}, {"folder", "out"}, {"pages", {3, 1}}, {"format", "tiff"}, {"dpi", 72}});
  EXPECT_EQ(tiff.at("files"),
            json::array({(out / "report_page_3.tif").string(), (out / "report_page_1.tif").string()}));
  // At 72 dpi one point is one pixel, so the size equals the page's 100 x 50 points.
  EXPECT_EQ(tiff_size(out / "report_page_3.tif"), std::make_pair(100u, 50u));

  const json jpeg =
      call_json(session, "doc_export_images",
                json{{"doc", id}, {"folder", "out"}, {"pages", {1}}, {"format", "jpeg"}, {"quality", 100}});
  const std::string bytes = read_file(out / "report_page_1.jpg");
  ASSERT_GT(bytes.size(), 4u);
  // FF D8 is the marker that starts every JPEG stream.
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(jpeg.at("count"), 1);
}

TEST_F(ExportToolsTest, ArgumentsAndRefusals) {
  const std::uint64_t id = open("a.pdf", test_support::sized_pages({{200, 100}}));
  struct Case {
    json args;
    std::string error;
  };
  // The quality rows name no format, so the value is checked even when the output is PNG, which
  // does not use it. Values out of range are refused, not limited.
  const Case cases[] = {
      {{{"doc", id}, {"folder", "out"}, {"format", "PNG"}}, "unknown format \"PNG\" (png, jpeg, tiff)"},
      {{{"doc", id}, {"folder", "out"}, {"format", "gif"}}, "unknown format \"gif\" (png, jpeg, tiff)"},
      {{{"doc", id}, {"folder", "out"}, {"pages", {2}}}, "page 2 is out of range: the document has 1 pages"},
      {{{"doc", id}, {"folder", "out"}, {"quality", 1.5}}, "quality must be an integer"},
      {{{"doc", id}, {"folder", "out"}, {"quality", 250}}, "quality must be between 1 and 100"},
      {{{"doc", id}, {"folder", "out"}, {"dpi", 5000}}, "dpi must be between 18 and 1200"},
      {{{"doc", 9}, {"folder", "out"}}, "no open document with id 9 (see doc_list)"},
      {{{"doc", id}, {"folder", "out"}, {"overwrite", "yes"}}, "overwrite must be true or false"},
  };
  for (const Case& c : cases) {
    // The expected text may be part of a longer message. The second call runs only when the check
    // fails, to print what was answered.
    EXPECT_NE(call_error(session, "doc_export_images", c.args).find(c.error), std::string::npos)
        << c.args.dump() << " gave " << call_error(session, "doc_export_images", c.args);
  }
  EXPECT_FALSE(fs::exists(folder.path() / "out" / "a_page_1.png"));
}

TEST_F(ExportToolsTest, ExistingFilesAreKeptUnlessOverwriteIsAsked) {
  const std::uint64_t id = open("a.pdf", test_support::sized_pages({{200, 100}, {100, 100}}));
  // Only the second page's file exists. An export that checked page by page would have written the
  // first page before it noticed.
  folder.write("out/a_page_2.png", "mine");
  const std::string refused = call_error(session, "doc_export_images", json{{"doc", id}, {"folder", "out"}});
  EXPECT_NE(refused.find("a_page_2.png: the file exists"), std::string::npos) << refused;
  // Nothing was written: the refusal comes before the first page.
  EXPECT_FALSE(fs::exists(folder.path() / "out" / "a_page_1.png"));
  EXPECT_EQ(read_file(folder.path() / "out" / "a_page_2.png"), "mine");

  const json done = call_json(session, "doc_export_images",
                              json{{"doc", id}, {"folder", "out"}, {"overwrite", true}, {"dpi", 144}});
  EXPECT_EQ(done.at("count"), 2);
  // Page 2 is 100 points wide, so 144 dpi gives 200 pixels; that it reads as a PNG also shows that
  // the text was replaced.
  EXPECT_EQ(read_png(folder.path() / "out" / "a_page_2.png").width, 200u);

  // A page listed twice is written twice under its one name.
  const json twice =
      call_json(session, "doc_export_images", json{{"doc", id}, {"folder", "again"}, {"pages", {1, 1}}});
  // The count is of pages written, not of files. The second write succeeds without overwrite, so a
  // file the export has just made does not count as an existing one.
  EXPECT_EQ(twice.at("count"), 2);
  EXPECT_EQ(names_in("again"), std::vector<std::string>{"a_page_1.png"});
}

TEST_F(ExportToolsTest, OversizedPageIsListedWithItsLowerResolution) {
  const std::uint64_t id = open("big.pdf", test_support::sized_pages({{200, 100}, {14000, 100}}));
  const json answer =
      call_json(session, "doc_export_images", json{{"doc", id}, {"folder", "out"}, {"dpi", 150}});
  // 8192 pixels over 14,000 points: 42.13 dpi.
  EXPECT_EQ(answer.at("lower_dpi"), json::array({json{{"dpi", 42}, {"page", 2}}}));
  // Drawing at the rounded 42 dpi would give about 8167 pixels, so the scale keeps its fraction
  // and only the reported value is rounded. Page 1 needs about 417 pixels at 150 dpi and is not
  // listed.
  EXPECT_EQ(read_png(folder.path() / "out" / "big_page_2.png").width, 8192u);
}

// ---- The page-parallel writer ----

class ParallelExportTest : public ExportToolsTest {
 protected:
  // Makes page i 100 + i points wide, so that the width of an image tells which page it came from.
  // The job lists pages from 0, while the tools count from 1.
  documents::PageImageJob job_of(int pages) {
    std::vector<std::pair<int, int>> sizes;
    for (int i = 0; i < pages; ++i) sizes.emplace_back(100 + i, 50);
    const std::uint64_t id = open("p.pdf", test_support::sized_pages(sizes));
    documents::PageImageJob job;
    job.snapshot = engine::job_snapshot(*session.find(id));
    // One pixel per point keeps the image widths equal to the page widths.
    job.dpi = 72;
    for (int i = 0; i < pages; ++i) job.pages.push_back(static_cast<std::uint64_t>(i));
    return job;
  }
};

TEST_F(ParallelExportTest, WritesInListOrderWhateverOrderWorkersFinish) {
  documents::PageImageJob job = job_of(12);
  // With the list reversed, list order and page order differ, so writing by page number would be
  // caught.
  std::reverse(job.pages.begin(), job.pages.end());
  std::vector<std::uint64_t> written;
  std::vector<std::size_t> widths;
  // The callback appends to plain vectors without a lock, so it relies on export_workers making
  // its calls one at a time and in list order.
  auto error = documents::export_workers(job, 4, [&](std::size_t position, std::uint64_t page, auto bytes) {
    EXPECT_EQ(position, written.size());
    written.push_back(page);
    // A PNG stores its width big-endian in bytes 16 to 19; the lower two suffice for these sizes.
    // Page 5 is 105 wide, which gives 0 and 105. Data that is too short yields 0 and fails the
    // comparison below.
    widths.push_back(bytes.size() > 20 ? (bytes[18] << 8 | bytes[19]) : 0);
    // An empty optional means that the page was written; a text would end the export with that
    // error.
    return std::optional<std::string>();
  });
  EXPECT_EQ(error, std::nullopt);
  EXPECT_EQ(written, job.pages);
  for (std::size_t i = 0; i < widths.size(); ++i) EXPECT_EQ(widths[i], 100 + job.pages[i]);
}

TEST_F(ParallelExportTest, FirstFailureInListOrderEndsTheExport) {
  documents::PageImageJob job = job_of(10);
  // The bad page stands at list position 3, so exactly the three pages before it may reach the
  // writer, even if workers finish later ones first. Index 40 is reported as page 41, counted from
  // 1.
  job.pages[3] = 40;  // past the end
  std::vector<std::uint64_t> written;
  auto error = documents::export_workers(job, 3, [&](std::size_t, std::uint64_t page, auto) {
    written.push_back(page);
    return std::optional<std::string>();
  });
  EXPECT_EQ(error, std::optional<std::string>("page 41 does not exist"));
  EXPECT_EQ(written, (std::vector<std::uint64_t>{0, 1, 2}));

  // The same on the calling thread alone.
  written.clear();
  // One worker must give the same error and the same written pages as three.
  error = documents::export_workers(job, 1, [&](std::size_t, std::uint64_t page, auto) {
    written.push_back(page);
    return std::optional<std::string>();
  });
  EXPECT_EQ(error, std::optional<std::string>("page 41 does not exist"));
  EXPECT_EQ(written, (std::vector<std::uint64_t>{0, 1, 2}));
}

TEST_F(ParallelExportTest, WriterFailureStopsTheWorkers) {
  documents::PageImageJob job = job_of(40);
  std::size_t calls = 0;
  // The failure comes at the second position, so the writer must be called twice and no more,
  // whatever the workers have drawn by then.
  auto error = documents::export_workers(job, 4, [&](std::size_t position, std::uint64_t, auto) {
    ++calls;
    return position == 1 ? std::optional<std::string>("disk full") : std::nullopt;
  });
  EXPECT_EQ(error, std::optional<std::string>("disk full"));
  EXPECT_EQ(calls, 2u);
}

// ---- Images of pages ----

TEST_F(ExportToolsTest, EveryImageOnceWithItsPageAndSize) {
  testing::ImagePdf pdf;
  testing::ImageRecipe gray{3, 2, "DeviceGray", testing::solid(3, 2, {0x80}), ""};
  const cos::ObjectId logo = pdf.add_image(gray);
  const cos::ObjectId photo =
      pdf.add_image(testing::ImageRecipe{5, 4, "DeviceRGB", testing::solid(5, 4, {255, 0, 0}), ""});
  // A 10 x 10 RGB image needs 300 bytes and gets 20, so it must be reported as skipped and not
  // written.
  testing::ImageRecipe damaged{10, 10, "DeviceRGB", cos::Bytes(20, 0), ""};
  const cos::ObjectId broken = pdf.add_image(damaged);
  // Eleven pages make the page number in file names two digits wide. Index 6 is page 7, the only
  // one with all three images; the logo is on every page yet must be exported once, for page 1.
  for (int page = 0; page < 11; ++page) {
    if (page == 6) {
      pdf.add_page({{"L", logo}, {"P", photo}, {"B", broken}});
    } else {
      pdf.add_page({{"L", logo}});
    }
  }
  const std::uint64_t id = open("scan.pdf", bytes_text(pdf.bytes()));
  const json answer = call_json(session, "doc_export_all_images", json{{"doc", id}, {"folder", "imgs"}});
  const fs::path out = folder.path() / "imgs";
  EXPECT_EQ(answer.at("count"), 2);
  EXPECT_EQ(answer.at("files"), json::array({json{{"height", 2},
                                                  {"page", 1},
                                                  {"path", (out / "scan_Page_01_Image_0001.png").string()},
                                                  {"width", 3}},
                                             json{{"height", 4},
                                                  {"page", 7},
                                                  {"path", (out / "scan_Page_07_Image_0002.png").string()},
                                                  {"width", 5}}}));
  // Saving numbers the objects afresh; the object number is the saved one.
  ASSERT_EQ(answer.at("skipped").size(), 1u);
  EXPECT_TRUE(answer.at("skipped")[0].at("object").is_number_unsigned());
  EXPECT_EQ(answer.at("skipped")[0].at("page"), 7);
  EXPECT_EQ(answer.at("skipped")[0].at("reason"), "the image data is shorter than its size says");
  const Picture first = read_png(out / "scan_Page_01_Image_0001.png");
  EXPECT_EQ(first.width, 3u);
  EXPECT_EQ(first.height, 2u);
  // The source is gray with one byte a pixel; read_png returns RGB, hence 3 * 2 * 3 bytes.
  ASSERT_EQ(first.pixels.size(), 18u);
  EXPECT_EQ(first.pixels[0], 0x80);
  const Picture second = read_png(out / "scan_Page_07_Image_0002.png");
  ASSERT_EQ(second.pixels.size(), 60u);
  EXPECT_EQ((std::vector<std::uint8_t>(second.pixels.begin(), second.pixels.begin() + 3)),
            (std::vector<std::uint8_t>{255, 0, 0}));
  // The skipped image leaves no file behind.
  EXPECT_EQ(names_in("imgs").size(), 2u);

  // Page ranges and the minimum side: page 7 alone, images of at least 5 pixels.
  const json some = call_json(session, "doc_export_all_images",
                              json{{"doc", id}, {"folder", "some"}, {"pages", {7}}, {"min_size", 4}});
  // The logo is on page 7 too, so it is the minimum of 4 that drops it at 3 x 2, while the 5 x 4
  // photo passes. The photo is now numbered 0001, since numbering starts afresh with each export.
  EXPECT_EQ(some.at("count"), 1);
  EXPECT_EQ(some.at("files")[0].at("path"),
            (folder.path() / "some" / "scan_Page_07_Image_0001.png").string());

  // The same export again refuses to replace what is there, before writing
  // anything; names it could not write do not count.
  folder.write("other/scan_Page_1_Image_1.txt", "x");
  folder.write("other/scan_Page_x_Image_0001.png", "x");
  folder.write("other/notes.png", "x");
  // Succeeding without overwrite shows that none of the three files was taken for an earlier
  // export.
  EXPECT_EQ(call_json(session, "doc_export_all_images", json{{"doc", id}, {"folder", "other"}}).at("count"),
            2);
  // With the second file gone, only the first name is in the way. Had anything been written before
  // the refusal, the removed file would be back.
  fs::remove(folder.path() / "imgs" / "scan_Page_07_Image_0002.png");
  const std::string again =
      call_error(session, "doc_export_all_images", json{{"doc", id}, {"folder", "imgs"}});
  EXPECT_NE(again.find("imgs/scan_Page_01_Image_0001.png: the file exists"), std::string::npos) << again;
  EXPECT_FALSE(fs::exists(folder.path() / "imgs" / "scan_Page_07_Image_0002.png"));
  // A negative minimum is accepted and leaves out neither image.
  EXPECT_EQ(call_json(session, "doc_export_all_images",
                      json{{"doc", id}, {"folder", "imgs"}, {"overwrite", true}, {"min_size", -5}})
                .at("count"),
            2);
}

TEST_F(ExportToolsTest, NoImagesStillAnswersEmptyLists) {
  const std::uint64_t id = open("t.pdf", test_support::sized_pages({{200, 100}}));
  const json answer = call_json(session, "doc_export_all_images", json{{"doc", id}, {"folder", "none"}});
  // Comparing the whole object demands empty arrays instead of null or absent members, and rules
  // out extra ones.
  EXPECT_EQ(answer, (json{{"count", 0}, {"files", json::array()}, {"skipped", json::array()}}));
}

TEST_F(ExportToolsTest, FileNamesStayInsideTheFolder) {
  testing::ImagePdf pdf;
  const cos::ObjectId image =
      pdf.add_image(testing::ImageRecipe{2, 2, "DeviceGray", testing::solid(2, 2, {1}), ""});
  pdf.add_page({{"Im", image}});
  const std::uint64_t id = open("x.pdf", bytes_text(pdf.bytes()));
  // A document name as a caller may give it: separators become '_'.
  session.find(id)->display_name = "../..\\evil:name.pdf";
  // The slash, the backslash and the colon each become an underscore, and .pdf is dropped. The
  // dots may stay, since without a separator they cannot lead to a parent folder. A document of
  // one page gets a page number of one digit.
  const json answer = call_json(session, "doc_export_all_images", json{{"doc", id}, {"folder", "safe"}});
  EXPECT_EQ(answer.at("files")[0].at("path"),
            (folder.path() / "safe" / ".._.._evil_name_Page_1_Image_0001.png").string());
  const json pages = call_json(session, "doc_export_images", json{{"doc", id}, {"folder", "safe"}});
  EXPECT_EQ(pages.at("files")[0], (folder.path() / "safe" / ".._.._evil_name_page_1.png").string());
  // Both files lie directly in the folder; a name that led elsewhere would lower this count.
  EXPECT_EQ(names_in("safe").size(), 2u);
}

// ---- Text ----

TEST_F(ExportToolsTest, TextOfPagesSeparatedByFormFeeds) {
  const std::uint64_t id = open("t.pdf", test_support::sized_pages({{200, 100}, {200, 100}, {200, 100}}));
  // The relative path is resolved against the test's folder and answered in full.
  const json answer =
      call_json(session, "doc_export_text", json{{"doc", id}, {"path", "text/out.txt"}, {"pages", {3, 1}}});
  const fs::path path = folder.path() / "text" / "out.txt";
  // Each page gives 7 bytes with its line end, and one form feed stands between them: 7 + 1 + 7 =
  // 15. None follows the last page, and the pages keep the order asked for.
  EXPECT_EQ(answer, (json{{"bytes", 15}, {"pages", 2}, {"path", path.string()}}));
  EXPECT_EQ(read_file(path), "Page 3\n\fPage 1\n");
  EXPECT_NE(call_error(session, "doc_export_text", json{{"doc", id}}).find("missing argument path"),
            std::string::npos);
}

}  // namespace
}  // namespace vexa::automation
