/*
 * Turns the chosen pages of a document into workbook files. run takes each page's words from its
 * own text or from recognition, finds grids on a raster of the page, fills sheets and hands the
 * finished bytes to the writer. A list of RunPosition carries scale and words between the stages;
 * own text has to be read first, because recognition takes the pages still without any. A page
 * that cannot be drawn or has no table is reported with a reason, while a failed recognition or
 * write ends the run. find_table_pages is a separate, lighter search by ruled lines alone.
 */
#include "engine/ocr/tables/run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>

#include "cos/utf8.hpp"
#include "engine/ocr/backend.hpp"
#include "engine/ocr/dictionary.hpp"
#include "engine/ocr/pages.hpp"
#include "engine/ocr/tables/aligned_grid.hpp"
#include "engine/ocr/tables/careful.hpp"
#include "engine/ocr/tables/cell_ocr.hpp"
#include "engine/ocr/tables/page_words.hpp"
#include "engine/ocr/tables/ruled_grids.hpp"
#include "export/workbook.hpp"
#include "render/session.hpp"
#include "save/atomic.hpp"

namespace vexa::engine::ocr::tables {

namespace vo = ::vexa::ocr;
namespace sh = exporting::sheet;

namespace {

// Bounds and fallback for `highlight_below`, in percent: 20 is raised to 50, 97 lowered to 90, and
// NaN read as 60.
constexpr float kRunLowestHighlight = 50.0F;
constexpr float kRunHighestHighlight = 90.0F;
constexpr float kRunDefaultHighlight = 60.0F;
constexpr std::string_view kRunDefaultTitle = "tables";
// At 72 dpi a point is one pixel, so these bounds give a scale from 1 to about 4.17.
constexpr float kFindMinDpi = 72.0F;
constexpr float kFindMaxDpi = 300.0F;
// Counts lines, not cells: four lines each way enclose at least three columns and three rows.
constexpr std::size_t kFindMinLines = 4;
constexpr float kFindMinShare = 0.1F;

// What the run knows of one selected page before its tables are looked for.
struct RunPosition {
  // Counted from 0; reports and sheet names add 1.
  std::uint64_t page = 0;
  float scale = 1;
  bool scanned = false;
  // In raster pixels at `scale`. Left unset for a scan and for a page whose text yields no word,
  // and it is this absence that sends the page to recognition.
  std::optional<std::vector<vo::Word>> text_words;
  // In raster pixels too. It may be set and empty, when the page was read and nothing was found.
  std::optional<std::vector<vo::Word>> recognised;
};

// Counts runs of characters other than white space, cell by cell: "12 kg" counts two, and a word
// ends with its cell. An undecodable sequence counts as part of a word.
std::uint64_t run_cell_words(const sh::Sheet& sheet) {
  std::uint64_t count = 0;
  for (const sh::SheetCell& cell : sheet.cells) {
    bool in_word = false;
    for (std::size_t i = 0; i < cell.text.size();) {
      char32_t cp;
      bool valid;
      i += cos::decode_utf8(cell.text, i, cp, valid);
      const bool space = valid && cos::is_white_space(cp);
      if (!space && !in_word) ++count;
      in_word = !space;
    }
  }
  return count;
}

// `page` is stored as given: callers pass the 1-based number, or 0 when the report is about no
// page at all.
PageReport run_skipped(std::uint64_t page, std::string source, std::string why) {
  PageReport report;
  report.source = std::move(source);
  report.skipped = std::move(why);
  report.page = page;
  return report;
}

std::string run_title(const std::filesystem::path& base) {
  std::string name = base.filename().string();
  // A base given a final dot to keep the dots of its name whole ("scan.2024-0.").
  if (name.size() > 1 && name.ends_with('.')) name.pop_back();
  // A base ending in a slash has no file name, and a file name need not be valid UTF-8; the
  // default title stands in for both.
  if (name.empty() || !cos::is_valid_utf8(name)) return std::string(kRunDefaultTitle);
  return name;
}

std::vector<sh::AreaF> run_areas(const std::vector<Zone>& zones) {
  std::vector<sh::AreaF> areas;
  areas.reserve(zones.size());
  for (const Zone& zone : zones) areas.push_back({zone[0], zone[1], zone[2], zone[3]});
  return areas;
}

}  // namespace

std::optional<TableFormat> parse_format(std::string_view text) {
  std::string lowered(cos::trim_white_space(text));
  // The cast matters because std::tolower is undefined for a negative char, which a byte above 127
  // may be.
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lowered == "xlsx") return TableFormat::Xlsx;
  if (lowered == "ods") return TableFormat::Ods;
  if (lowered == "both") return TableFormat::Both;
  return std::nullopt;
}

std::string_view format_text(TableFormat format) {
  switch (format) {
    case TableFormat::Xlsx:
      return "xlsx";
    case TableFormat::Ods:
      return "ods";
    case TableFormat::Both:
      // Leaves the switch for the final return, so a value outside the enum also gives "both".
      break;
  }
  return "both";
}

std::filesystem::path workbook_path(const std::filesystem::path& base, std::string_view extension) {
  std::filesystem::path path = base;
  // Replaces everything from the last dot of the name: "scan.2024-0." becomes "scan.2024-0.xlsx",
  // while "scan.2024-0" would become "scan.xlsx". The dot is added when `extension` has none.
  path.replace_extension(std::string(extension));
  return path;
}

std::optional<std::string> write_workbook_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path parent = path.parent_path();
  // A bare file name has an empty parent, and there is then no folder to create.
  if (!parent.empty()) {
    std::error_code error;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(parent, error);
    if (error) return fmt::format("{}: {}", parent.string(), error.message());
  }
  if (auto written = save::write_atomic(path, bytes); !written)
    return fmt::format("{}: {}", path.string(), written.error().fmt());
  return std::nullopt;
}

namespace {

// The words of the pages' own text, on the pages that are no scans.
void read_own_text(const OcrJob& job, std::vector<RunPosition>& positions) {
  render::RenderSession renderer{render::RenderBytes(job.bytes), render::RenderSource{}};
  for (RunPosition& position : positions) {
    // A scan's own text layer is passed over on purpose: with text_words unset, its picture is
    // recognised instead.
    if (position.scanned) continue;
    render::PageRequest request;
    request.page = position.page;
    request.with_text = true;
    request.text_only = true;
    const render::PageResult rendered = renderer.render(request);
    // A failure here is not reported; the page goes to recognition like one without text.
    if (rendered.failed() || !rendered.text) continue;
    std::vector<vo::Word> words = text_words(*rendered.text);
    // text_words gives points, while the grids are found in raster pixels. An empty result is not
    // stored, as a stored one would keep the page from being recognised.
    if (!words.empty()) position.text_words = scale_words(words, position.scale);
  }
}

// Recognition of the pages without text, and the dictionary step: the
// words read go to their pages, the corrections to the tallies.
std::expected<void, std::string> recognise_pages(Session& session, std::uint64_t doc, const TableOptions& options,
                                                 const OcrOptions& prepared, const OcrJob& job,
                                                 std::vector<RunPosition>& positions, WordTallies& tallies) {
  std::vector<std::uint64_t> to_read;
  for (const RunPosition& position : positions)
    if (!position.text_words) to_read.push_back(position.page);
  if (!to_read.empty()) {
    OcrOptions recognition = prepared;
    // The choice of pages was made above and includes scans that have a text layer, so these two
    // settings keep the recognition step from leaving them out again.
    recognition.skip_text_pages = false;
    recognition.force_ocr = true;
    std::vector<std::pair<std::uint64_t, std::vector<PageWord>>> read;
    if (options.careful_ocr) {
      auto careful = ocr_page(session, doc, to_read, recognition, [](std::string_view, std::uint64_t, std::uint64_t) {});
      if (!careful) return std::unexpected(std::move(careful.error()));
      read = std::move(*careful);
    } else {
      // Prepared anew because `job` covers every selected page, while this pass must read only
      // those in `to_read`.
      std::optional<OcrJob> pass = prepare_pages(session, doc, to_read, recognition);
      if (!pass) return std::unexpected(std::string("no such document"));
      // Asked for only once a page needs reading, so a run over pages with text of their own does
      // not fail here for want of a recogniser.
      auto engine = backend();
      if (!engine) return std::unexpected(std::move(engine.error()));
      for (PageOutcome& outcome : recognize_job(*pass, **engine)) read.emplace_back(outcome.page, std::move(outcome.words));
    }
    std::optional<UserFixes> fixes;
    // Loaded once for all pages read. The descriptor belongs to the user's folder alone; the
    // default folder is read by its path, hence -1.
    if (options.use_dictionary)
      fixes = load_user_fixes(options.user_dictionary_dir.value_or(dictionary_dir()), options.ocr.language,
                              options.user_dictionary_dir ? options.user_dictionary_fd : -1);
    for (auto& [page, words] : read) {
      const auto position = std::find_if(positions.begin(), positions.end(),
                                         [page = page](const RunPosition& p) { return p.page == page; });
      if (position == positions.end()) continue;
      // Has to come before raster_words, which copies text and confidence: a later correction
      // would miss the sheets. The tallies are counted in the same call.
      if (options.use_dictionary)
        for (PageWord& word : words) tallies.correct(word, options.ocr.language, fixes ? &*fixes : nullptr);
      std::optional<render::PageInfo> info;
      // Without this geometry raster_words cannot place the words and leaves their boxes at zero.
      if (page < job.pages.size()) info = job.pages[page];
      position->recognised = raster_words(words, info, position->scale);
    }
  }
  return {};
}

}  // namespace

std::expected<TableReport, std::string> run(Session& session, std::uint64_t doc, std::span<const std::uint64_t> pages,
                                            const TableOptions& options, const std::filesystem::path& base,
                                            const WorkbookWriter& writer) {
  // Pages.
  OcrOptions prepared = options.ocr;
  prepared.keep_words_over_text = true;
  prepared.upsample_low_res = true;
  // A copy, because an open range is written into it below.
  std::vector<std::uint64_t> wanted(pages.begin(), pages.end());
  std::optional<OcrJob> job = prepare_pages(session, doc, wanted, prepared);
  if (!job) return std::unexpected(std::string("no such document"));
  // The length of an open range is known only from a prepared job, so the job is prepared a second
  // time with the pages spelled out. From page 3 of 5, `wanted` becomes 2, 3, 4.
  if (wanted.empty() && options.pages_from) {
    // Page 0 is read as page 1, which also keeps `from - 1` below from wrapping round.
    const std::uint64_t from = std::max<std::uint64_t>(*options.pages_from, 1);
    // A start past the end would add no page and leave `wanted` empty, as if no range had been
    // asked for.
    if (from > job->page_count)
      return std::unexpected(fmt::format("page {} is out of range: the document has {} page{}", from,
                                         job->page_count, job->page_count == 1 ? "" : "s"));
    for (std::uint64_t p = from - 1; p < job->page_count; ++p) wanted.push_back(p);
    job = prepare_pages(session, doc, wanted, prepared);
    if (!job) return std::unexpected(std::string("no such document"));
  }
  TableReport report;
  // A listed page past the end is named in the report, never dropped unseen.
  std::vector<PageReport> past_end;
  for (std::uint64_t p : wanted) {
    // The entries count from 0, so one equal to page_count is already past the end.
    if (p < job->page_count) continue;
    past_end.push_back(run_skipped(p + 1, "", fmt::format("page {} is out of range: the document has {} page{}", p + 1,
                                                           job->page_count, job->page_count == 1 ? "" : "s")));
  }
  if (job->selected.empty()) {
    // When every listed page is past the end, those reports say why; the general message is for a
    // selection that named none of them.
    report.pages = past_end.empty() ? std::vector{run_skipped(0, "", std::string(kNoPagesSelected))} : past_end;
    return report;
  }

  std::vector<RunPosition> positions;
  const OpenDocument* document = session.find(doc);
  for (std::uint64_t p : job->selected) {
    RunPosition position;
    position.page = p;
    // The same scale serves the page's raster, words and zones. They line up only as long as all
    // three use it.
    position.scale = raster_scale(*job, p);
    position.scanned = document != nullptr && page_is_scan(*document, p);
    positions.push_back(std::move(position));
  }

  // The pages' own text.
  read_own_text(*job, positions);

  // Recognition of the pages without text, and the dictionary step.
  WordTallies tallies;
  // Ends the run before any page is drawn or file written.
  if (auto recognised = recognise_pages(session, doc, options, prepared, *job, positions, tallies); !recognised)
    return std::unexpected(std::move(recognised.error()));

  // The tables of each page.
  const float highlight = std::isnan(options.highlight_below)
                              ? kRunDefaultHighlight
                              : std::clamp(options.highlight_below, kRunLowestHighlight, kRunHighestHighlight);
  std::vector<sh::Sheet> sheets;
  {
    // Scoped so that this renderer is gone before the workbooks are built.
    render::RenderSession renderer{render::RenderBytes(job->bytes), render::RenderSource{}};
    for (RunPosition& position : positions) {
      const std::uint64_t number = position.page + 1;
      render::PageRequest request;
      request.page = position.page;
      request.scale = position.scale;
      render::PageResult rendered = renderer.render(request);
      if (rendered.failed()) {
        report.pages.push_back(run_skipped(number, "", *rendered.error));
        continue;
      }
      if (!rendered.raster) {
        report.pages.push_back(run_skipped(number, "", std::string(kNotRasterised)));
        continue;
      }
      const std::uint32_t width = rendered.raster->width;
      const std::uint32_t height = rendered.raster->height;
      auto image = vo::Image::create(std::move(rendered.raster->pixels), width, height);
      if (!image) {
        report.pages.push_back(run_skipped(number, "", std::string(kNotRasterised)));
        continue;
      }
      // The two zone lists differ: `sheet_zones` also holds the printed form's frame when
      // `ignore_stamp` is set, but the detector is given the user's stamp zones only, so lines
      // within the frame can still shape a grid.
      const std::vector<Zone> sheet_zones = exclusion_zones(options, width, height, position.scale);
      std::vector<Zone> detector_zones;
      for (const Zone& zone : options.stamp_zones)
        detector_zones.push_back(
            {zone[0] * position.scale, zone[1] * position.scale, zone[2] * position.scale, zone[3] * position.scale});
      RuledGrids ruled = ruled_grids(*image, options, width, height, position.scanned, position.scale, detector_zones);

      std::vector<vo::Word> words;
      std::string source = "none";
      // A page's own text is preferred to recognised words. "none" remains when it has neither,
      // and its ruled grids are still kept.
      if (position.text_words) {
        words = *position.text_words;
        source = "text";
      } else if (position.recognised) {
        words = *position.recognised;
        source = "ocr";
      }
      std::vector<vo::TableGrid> grids = std::move(ruled.grids);
      // Only a page without ruled tables gets here. detect_grid is given no image, just the words
      // and the areas to search or avoid, so it depends on the words being in raster pixels
      // already.
      if (grids.empty()) {
        std::vector<vo::PixelRect> whole;
        for (const Zone& zone : detector_zones) whole.push_back(whole_pixels(zone));
        auto aligned = detect_grid(words, width, height, ruled.region, whole);
        if (!aligned) {
          report.pages.push_back(run_skipped(number, source, std::string(kNoTableFound)));
          continue;
        }
        grids.push_back(std::move(*aligned));
        // From here `source` tells how the grid was found, no longer where its words came from.
        source = "aligned";
      }
      // Has to run before the sheets are built, since it may replace both `words` and `source`.
      ocr_cells(*image, grids, options, words, source);

      const std::vector<sh::AreaF> excluded = run_areas(sheet_zones);
      std::vector<PageTable> tables;
      std::uint64_t page_words = 0;
      for (std::size_t k = 0; k < grids.size(); ++k) {
        const vo::TableGrid& grid = grids[k];
        // Page 7 with three tables gives "p7", "p7-2" and "p7-3".
        std::string name = k == 0 ? fmt::format("p{}", number) : fmt::format("p{}-{}", number, k + 1);
        PageTable table;
        table.sheet = sh::build_grid(grid, words, width, height, highlight, std::move(name), excluded,
                                     options.highlight_uncertain);
        // Counted from the filled cells and not from `words`, so the report tells what reached the
        // sheet.
        page_words += run_cell_words(table.sheet);
        // The outer lines go with the sheet to join_page_tables, in raster pixels. The test keeps
        // front() and back() off an empty list, where they are undefined.
        if (!grid.columns.empty()) {
          table.left = grid.columns.front();
          table.right = grid.columns.back();
        }
        if (!grid.rows.empty()) {
          table.top = grid.rows.front();
          table.bottom = grid.rows.back();
        }
        tables.push_back(std::move(table));
      }
      PageReport page_report;
      page_report.source = source;
      page_report.page = number;
      page_report.tables = grids.size();
      // `grids` holds at least one entry here, as a page without any was skipped above. Five row
      // lines enclose four rows. Rows and columns describe the first table only, while `tables`
      // counts them all.
      page_report.rows = grids.front().rows.empty() ? 0 : grids.front().rows.size() - 1;
      page_report.cols = grids.front().columns.empty() ? 0 : grids.front().columns.size() - 1;
      page_report.words = page_words;
      report.pages.push_back(std::move(page_report));
      std::optional<sh::Sheet> joined;
      if (options.join_tables) joined = join_page_tables(tables);
      // Either the joined sheet or the single ones are kept, never both.
      if (joined) {
        sheets.push_back(std::move(*joined));
      } else {
        for (PageTable& table : tables) sheets.push_back(std::move(table.sheet));
      }
    }
  }
  // Listed pages past the end come last in the report, wherever they stood in the selection.
  report.pages.insert(report.pages.end(), past_end.begin(), past_end.end());

  if (options.merge_similar) {
    if (auto merged = merge_similar(sheets)) {
      // The merged sheet is added after the sheets it was made from, which stay in the workbook;
      // `report.sheets` therefore counts it too.
      sheets.push_back(std::move(merged->first));
      report.merged = std::move(merged->second);
    }
  }
  report.sheets = sheets.size();
  for (const sh::Sheet& sheet : sheets)
    report.uncertain_in_cells += static_cast<std::uint64_t>(
        std::count_if(sheet.cells.begin(), sheet.cells.end(), [](const sh::SheetCell& c) { return c.uncertain; }));
  // Summed from the page reports, so a merged sheet does not add its words a second time.
  for (const PageReport& page : report.pages) report.words += page.words;
  report.unknown_words = tallies.unknown_words();
  report.fixed_words = tallies.fixed_words();

  // Without a sheet the writer is never called and `files` stays empty; the page reports give the
  // reasons.
  if (sheets.empty()) return report;
  const std::string title = run_title(base);
  std::vector<std::pair<std::string_view, std::vector<std::uint8_t>>> contents;
  // Each test rules out the one other format, so Both passes the two of them. Both workbooks are
  // complete in memory before the first is written.
  if (options.format != TableFormat::Ods) contents.emplace_back("xlsx", exporting::write_xlsx(sheets, title));
  if (options.format != TableFormat::Xlsx) contents.emplace_back("ods", exporting::write_ods(sheets, title));
  for (const auto& [extension, bytes] : contents) {
    const std::filesystem::path path = workbook_path(base, extension);
    // The first failure ends the run with an error and no report; nothing here takes back a
    // workbook already handed to the writer.
    if (auto failed = writer(path, bytes)) return std::unexpected(std::move(*failed));
    report.files.push_back(path.string());
  }
  return report;
}

std::expected<TableReport, std::string> run_file(const cos::SharedBuffer& bytes, std::span<const std::uint64_t> pages,
                                                 const TableOptions& options, const std::filesystem::path& base,
                                                 const WorkbookWriter& writer) {
  Session session;
  auto opened = session.open_document("", std::nullopt, bytes);
  if (!opened) return std::unexpected(opened.error().text());
  // A document that can only be read is refused with its own reason before any page is prepared.
  if (const OpenDocument* document = session.find(*opened); document && document->read_only_reason)
    return std::unexpected(*document->read_only_reason);
  return run(session, *opened, pages, options, base, writer);
}

std::expected<std::vector<TablePage>, std::string> find_table_pages(const cos::SharedBuffer& bytes, float dpi) {
  Session session;
  auto opened = session.open_document("", std::nullopt, bytes);
  if (!opened) return std::unexpected(opened.error().text());
  const OpenDocument* document = session.find(*opened);
  const std::uint64_t count = document != nullptr ? document->page_count() : 0;
  render::RenderSession renderer{render::RenderBytes(bytes), render::RenderSource{}};
  // std::clamp hands NaN back unchanged, which would make the scale NaN as well.
  const float clamped = std::isnan(dpi) ? kFindMinDpi : std::clamp(dpi, kFindMinDpi, kFindMaxDpi);
  // A point is 1/72 inch, so 144 dpi gives two pixels per point.
  const float scale = clamped / 72.0F;
  vo::TableSearch search;
  search.in_region = 0;
  search.max_skew = 3.0F;
  search.min_coverage = 0.55F;
  search.scanned = false;
  std::vector<TablePage> found;
  for (std::uint64_t p = 0; p < count; ++p) {
    render::PageRequest request;
    request.page = p;
    request.scale = scale;
    render::PageResult rendered = renderer.render(request);
    // A page that cannot be drawn is left out without notice, so its absence from the list does
    // not prove that it has no table.
    if (rendered.failed() || !rendered.raster) continue;
    const std::uint32_t width = rendered.raster->width;
    const std::uint32_t height = rendered.raster->height;
    auto image = vo::Image::create(std::move(rendered.raster->pixels), width, height);
    if (!image) continue;
    std::uint64_t kept = 0;
    for (const vo::TableGrid& grid : vo::detect_ruled_tables(*image, search, {})) {
      // Also makes front() and back() below valid, since neither list can be empty after it.
      if (grid.columns.size() < kFindMinLines || grid.rows.size() < kFindMinLines) continue;
      const auto span = [](std::uint32_t first, std::uint32_t last) {
        // An unsigned difference would wrap to a huge number if the last line did not lie beyond
        // the first.
        return last > first ? static_cast<float>(last - first) : 0.0F;
      };
      const float area = span(grid.columns.front(), grid.columns.back()) * span(grid.rows.front(), grid.rows.back());
      // On a raster of 600 by 800 pixels the share comes to 48000: a table of 300 by 200 is
      // counted, one of 200 by 200 is not.
      if (area >= kFindMinShare * static_cast<float>(width) * static_cast<float>(height)) ++kept;
    }
    if (kept > 0) found.push_back({p + 1, kept});
  }
  return found;
}

}  // namespace vexa::engine::ocr::tables
