/*
 * Runs the developer tool: the first argument picks a command, the rest are handed to its
 * function, and what that returns becomes the exit status. The generate, open and corpus commands
 * are implemented here, the others are only called. Corpus is the largest: it opens each listed
 * file, saves it in three ways, and judges the results with the program's own reader and with the
 * external qpdf program, exchanging data with qpdf through files in a scratch directory. Here
 * status 2 means wrong usage and 1 a failed file or check.
 */
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/save_writer.hpp"
#include "generate.hpp"
#include "ocr/tesseract_lines.hpp"
#include "pages/page_tree.hpp"
#include "render.hpp"
#include "text.hpp"

namespace vexa::devtool {
// font-compare CORPUS_DIR (fonts.cpp).
int font_compare_command(const std::vector<std::string>& args);
// Declared by hand, like its neighbours, and not through a header: a parameter list that differs
// from the definition is only noticed when linking.
int edit_bench_command(const std::vector<std::string>& args);
int labels_command(const std::vector<std::string>& args);
// tags FILE (tags.cpp).
int tags_command(const std::vector<std::string>& args);
// comment-redraw-compare CORPUS_DIR (comments.cpp).
int comment_redraw_compare_command(const std::vector<std::string>& args);
// xfa-corpus CORPUS_DIR [OUT_DIR] and xfa-layout IN OUT (xfa.cpp).
int xfa_corpus_command(const std::vector<std::string>& args);
int xfa_layout_command(const std::vector<std::string>& args);
// autotag IN OUT (autotag.cpp).
int autotag_command(const std::vector<std::string>& args);
// check-a11y FILE (check_a11y.cpp).
int check_a11y_command(const std::vector<std::string>& args);
// ocr IMAGE (ocr.cpp).
int ocr_command(const std::vector<std::string>& args);
// ocr-layer IN OUT [--replace] [--pages N] (ocr_layer.cpp).
int ocr_layer_command(const std::vector<std::string>& args);
// ocr-pdf IN OUT [--pages 1,3] [--dpi N] [--force] ... (ocr_pdf.cpp).
int ocr_pdf_command(const std::vector<std::string>& args);
// export-office IN FORMAT OUT, export-layout IN (export_office.cpp).
int export_office_command(const std::vector<std::string>& args);
// Takes its arguments by value, unlike its neighbours, so it works on its own copy.
int export_layout_command(std::vector<std::string> args);
// workbook-sample OUTDIR (workbook_sample.cpp).
int workbook_sample_command(const std::vector<std::string>& args);
// table-grids IMAGE [--scanned] (workbook_sample.cpp).
int table_grids_command(const std::vector<std::string>& args);
// table-words IN.pdf PAGE [--ocr] [--words] [--cells] [--lang L] (table_words.cpp).
int table_words_command(const std::vector<std::string>& args);
}  // namespace vexa::devtool

namespace {

// Returns the exit status as well as printing, so that callers can write "return usage()". The
// text is kept by hand: a new command needs a line here and a branch in main.
int usage() {
  std::fputs(
      "usage: vexa-devtool generate OUT [--objects N] [--pages N] [--object-streams] [--broken-xref]\n"
      "       vexa-devtool open FILE...\n"
      "       vexa-devtool corpus DIR\n"
      "       vexa-devtool render FILE [--page N] [--dpi D] [--out OUT.pam]\n"
      "       vexa-devtool render-compare CORPUS_DIR [--dpi 72,150]\n"
      "       vexa-devtool render-bench FILE [--dpi 150] [--workers N] [--repeat R]\n"
      "       vexa-devtool text FILE [--page N]\n"
      "       vexa-devtool text-compare CORPUS_DIR\n"
      "       vexa-devtool text-bench FILE [--repeat R]\n"
      "       vexa-devtool runs-bench FILE [--repeat R]\n"
      "       vexa-devtool runs-compare CORPUS_DIR\n"
      "       vexa-devtool line-edit IN OUT --page P --line L --text T\n"
      "       vexa-devtool rewrite-bench IN OUT [--rewrites N]\n"
      "       vexa-devtool font-compare CORPUS_DIR\n"
      "       vexa-devtool edit-bench IN OUT [--edits N]\n"
      "       vexa-devtool labels FILE\n"
      "       vexa-devtool tags FILE [--check] [--edits]\n"
      "       vexa-devtool comment-redraw-compare CORPUS_DIR [--dpi 72]\n"
      "       vexa-devtool xfa-corpus CORPUS_DIR [OUT_DIR]\n"
      "       vexa-devtool xfa-layout IN OUT\n"
      "       vexa-devtool autotag IN OUT\n"
      "       vexa-devtool check-a11y FILE\n"
      "       vexa-devtool ocr IMAGE [--lang en] [--dpi N] [--rotate] [--deskew] [--denoise] [--binarize] "
      "[--threads N] [--text]\n"
      "       vexa-devtool ocr-layer IN OUT [--replace] [--pages N]\n"
      "       vexa-devtool ocr-pdf IN OUT [--pages 1,3] [--dpi N] [--lang L] [--force] [--rotate] [--deskew] "
      "[--denoise] [--binarize]\n"
      "       vexa-devtool export-office IN.pdf FORMAT OUT [--pages A-B] [--no-text] [--no-images] [--annotations] "
      "[--comments]\n"
      "       vexa-devtool export-layout IN.pdf [--runs] [--pages A-B] [--no-text] [--no-images] "
      "[--annotations] [--comments]\n"
      "       vexa-devtool workbook-sample OUTDIR\n"
      "       vexa-devtool table-grids IMAGE [--scanned]\n"
      "       vexa-devtool table-words IN.pdf PAGE [--ocr] [--words] [--cells] [--lang L]\n",
      stderr);
  return 2;
}

// Accepts plain decimal digits that fill the whole string. "100k" is refused because parsing stops
// at the k, though value has then already become 100; "-1", an empty string and 4294967296 are
// refused and leave value alone. Callers should not use value after a false result.
bool parse_u32(const std::string& text, std::uint32_t& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// The output path has to come first, as option parsing starts at the second argument.
int generate(const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  vexa::devtool::GenerateOptions options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--object-streams") {
      options.object_streams = true;
    } else if (args[i] == "--broken-xref") {
      options.broken_xref = true;
    } else if ((args[i] == "--objects" || args[i] == "--pages") && i + 1 < args.size()) {
      // The reference lets both options share one parse. An option given last, with no value after
      // it, fails the bounds test above and ends in the usage branch.
      auto& target = args[i] == "--objects" ? options.objects : options.pages;
      // The increment steps over the value, so that the loop does not read it as an option.
      if (!parse_u32(args[++i], target)) return usage();
    } else {
      return usage();
    }
  }
  auto bytes = vexa::devtool::generate_pdf(options);
  std::ofstream out(args[0], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // One test covers both a file that did not open and a failed write, since writing to a stream
  // that is already in a failed state leaves it failed.
  if (!out) {
    fmt::print(stderr, "cannot write {}\n", args[0]);
    return 1;
  }
  return 0;
}

// Gives null when the file cannot be opened; callers test for that before they use the buffer.
vexa::cos::SharedBuffer read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  return vexa::cos::ByteBuffer::make((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Opens each file and loads every object it lists, as a save would.
int open_files(const std::vector<std::string>& paths) {
  if (paths.empty()) return usage();
  // A file that cannot be read or opened sets the status to 1 but does not stop the run, so the
  // remaining files are still reported.
  int status = 0;
  for (const auto& path : paths) {
    auto bytes = read_file(path);
    if (!bytes) {
      fmt::print(stderr, "{}: cannot read\n", path);
      status = 1;
      continue;
    }
    auto start = std::chrono::steady_clock::now();
    auto doc = vexa::cos::Document::open(bytes);
    if (!doc) {
      fmt::print("{}: {}\n", path, doc.error().fmt());
      status = 1;
      continue;
    }
    auto opened = std::chrono::steady_clock::now();
    auto reader = doc->clone_shared();
    std::size_t objects = 0, nulls = 0;
    for (std::uint32_t n : doc->object_numbers()) {
      auto object = vexa::cos::Document::get_object_checked(reader, n, doc->overlay_generation(n));
      ++objects;
      // Numbers that are listed but load as null are counted for the report only; they do not
      // change the exit status.
      if (object->is_null()) ++nulls;
    }
    auto loaded = std::chrono::steady_clock::now();
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    fmt::print("{}: opened in {:.1f} ms, {} objects loaded in {:.1f} ms ({} null), {} warnings\n", path,
               ms(start, opened), objects, ms(opened, loaded), nulls, doc->warnings().size());
    for (const auto& w : doc->warnings()) fmt::print("  warning: {}\n", w);
  }
  return status;
}

// The exit status of `qpdf --check` on bytes written to a temporary file:
// 0 clean, 3 warnings only, 2 errors; -1 when qpdf could not run.
int qpdf_check(vexa::cos::BytesView bytes, const std::filesystem::path& scratch, std::string& output) {
  // The names inside scratch are fixed and overwritten by each call, so calls that share a scratch
  // directory must run one after another.
  const auto file = scratch / "check.pdf";
  {
    // The inner block closes the stream, which flushes it, before qpdf opens the file. Without it
    // qpdf could see a truncated PDF.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const auto log = scratch / "qpdf.log";
  const std::string command = fmt::format("qpdf --check '{}' > '{}' 2>&1", file.string(), log.string());
  const int status = std::system(command.c_str());
  std::ifstream in(log);
  output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A child that was ended by a signal has no exit code to read, so it is reported like a failed
  // launch.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The page count qpdf reads from a file, if it reads one.
std::optional<std::size_t> qpdf_page_count(const std::string& path, const std::filesystem::path& scratch) {
  const auto log = scratch / "npages.log";
  // Error output is dropped so that warnings cannot end up in the log next to the number that is
  // read back.
  const std::string command = fmt::format("qpdf --show-npages '{}' > '{}' 2>/dev/null", path, log.string());
  const int status = std::system(command.c_str());
  // Exit status 3 means warnings only, and the count is still usable then.
  if (status == -1 || !WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)) {
    return std::nullopt;
  }
  std::ifstream in(log);
  std::size_t count = 0;
  // An empty log, or one that does not start with a number, counts as no answer, not as zero
  // pages.
  if (!(in >> count)) return std::nullopt;
  return count;
}

// Opens every PDF that DIR/files.json lists: encrypted files must be refused
// as encrypted; every other file must open with the listed page count, and
// its full saves (cross-reference table, object streams) and an incremental
// save of a small change must pass `qpdf --check` without errors, keep the
// page count, and the incremental one must begin with the original bytes.
int corpus(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage();
  const std::filesystem::path dir = args[0];
  std::ifstream in(dir / "files.json");
  // With exceptions turned off, a missing or malformed listing gives a discarded value, which the
  // next test catches together with a listing that has no data.
  auto listing = nlohmann::json::parse(in, nullptr, false);
  if (listing.is_discarded() || !listing.contains("data")) {
    fmt::print(stderr, "{}: cannot read files.json\n", dir.string());
    return 1;
  }
  // The process id keeps the scratch files of simultaneous runs apart.
  const auto scratch = std::filesystem::temp_directory_path() / fmt::format("vexa-corpus-{}", ::getpid());
  std::filesystem::create_directories(scratch);
  int failures = 0, checked = 0;
  // Only prints and counts. Each caller decides whether to go on to the next file or to carry on
  // with this one.
  auto fail = [&](const std::string& path, const std::string& why) {
    fmt::print("FAIL {}: {}\n", path, why);
    ++failures;
  };
  for (const auto& entry : listing["data"]) {
    const std::string path = (dir / entry.value("path", "")).string();
    const bool encrypted = entry.value("encrypted", false);
    if (!std::filesystem::exists(path)) {
      fmt::print("skip {}: listed but not present\n", path);
      continue;
    }
    auto bytes = read_file(path);
    if (!bytes) {
      fail(path, "cannot read");
      continue;
    }
    // Counts files that could be read, encrypted ones included, whatever their result turns out to
    // be. Missing files are neither checked nor failures.
    ++checked;
    auto doc = vexa::cos::Document::open(bytes);
    if (encrypted) {
      // Opening successfully is as much a failure here as being refused for another reason. The
      // order matters: error() is only read once doc is known to hold no document.
      if (doc || doc.error().kind != vexa::cos::ErrorKind::Encrypted) {
        fail(path, fmt::format("expected the encryption refusal, got {}",
                               doc ? "an open document" : doc.error().fmt()));
      } else {
        fmt::print("ok   {}: {}\n", path, doc.error().fmt());
      }
      continue;
    }
    if (!doc) {
      fail(path, doc.error().fmt());
      continue;
    }
    const vexa::pages::PageList walked = vexa::pages::walk(*doc);
    const auto pages = walked.pages.size();
    // Without an integer page count in the listing the walked count is taken as it is, and qpdf is
    // not asked.
    const bool listed = entry.contains("pages") && entry["pages"].is_number_integer();
    std::string page_note;
    if (listed && pages != entry["pages"].get<std::size_t>()) {
      // A file whose page tree is destroyed may be listed with the count a
      // reader recovered by other means; accept ours only when qpdf agrees.
      const auto oracle = qpdf_page_count(path, scratch);
      // Pages recovered from objects no node holds count as found when they
      // lie between what qpdf and the listing found: more than one reader,
      // no more than another.
      const std::size_t listed_pages = entry["pages"].get<std::size_t>();
      // Both bounds are strict. If qpdf finds 3 pages, the listing says 10 and the walk finds 7,
      // some of them adopted, the 7 is accepted. A count equal to qpdf's is accepted by the next
      // test instead.
      const bool recovered = oracle && walked.faults.adopted_pages != 0 &&
                             pages > std::min(*oracle, listed_pages) && pages < std::max(*oracle, listed_pages);
      if (!recovered && (!oracle || *oracle != pages)) {
        fail(path, fmt::format("{} pages, files.json says {}", pages, entry["pages"].get<std::size_t>()));
        continue;
      }
      page_note =
          fmt::format(" (files.json says {}, qpdf agrees with {})", entry["pages"].get<std::size_t>(), pages);
    }

    // A file that qpdf itself finds damaged cannot be expected to save into
    // one it finds clean (a destroyed page tree stays destroyed): its outputs
    // are reported, not failed.
    std::string original_report;
    // Any status other than 0 counts as damaged, so an original with mere warnings already relaxes
    // the qpdf check on its saves.
    const bool damaged_original = qpdf_check(*bytes, scratch, original_report) != 0;
    bool ok = true;
    // Checks one save in order: it was produced, qpdf accepts it, it reopens, and its page count
    // fits. The first failure is reported and ends the check. For a damaged original a qpdf error
    // is only noted, and the save must still reopen with a fitting count.
    auto check_output = [&](const char* kind,
                            const std::expected<vexa::cos::Bytes, vexa::cos::Error>& saved) {
      if (!saved) {
        fail(path, fmt::format("{} save: {}", kind, saved.error().fmt()));
        return false;
      }
      std::string report;
      const int status = qpdf_check(*saved, scratch, report);
      if (status != 0 && status != 3) {
        if (damaged_original) {
          fmt::print("note {}: {} save of a damaged original: qpdf --check exit {}\n", path, kind, status);
        } else {
          fail(path, fmt::format("{} save: qpdf --check exit {}:\n{}", kind, status, report));
          return false;
        }
      }
      auto reopened = vexa::cos::Document::open(vexa::cos::ByteBuffer::make(*saved));
      if (!reopened) {
        fail(path, fmt::format("{} save does not reopen: {}", kind, reopened.error().fmt()));
        return false;
      }
      // The object layer saves the tree as it is: pages that only the
      // reading recovered (held by no node) are not in it.
      const std::size_t in_tree = pages - walked.faults.adopted_pages;
      // With 7 pages walked, 2 of them adopted, a save may come back with 7 or with 5 pages; 6
      // would fail.
      if (const auto again = vexa::pages::walk(*reopened).pages.size(); again != pages && again != in_tree) {
        fail(path, fmt::format("{} save has {} pages instead of {}", kind, again, pages));
        return false;
      }
      return true;
    };
    vexa::cos::SaveOptions options;
    // A fixed value keeps the date from differing between saves. That matters below, where two
    // saves are compared byte for byte.
    options.mod_date = "D:20261217120000Z";
    // The call stands before "&& ok" so that it runs even after an earlier kind has failed; the
    // other way round, one failure would hide the results of the later saves.
    ok = check_output("full", vexa::cos::writer::save_full(*doc, options)) && ok;
    options.object_streams = true;
    ok = check_output("object-stream", vexa::cos::writer::save_full(*doc, options)) && ok;
    // Set back because the incremental save, and the full save it may be compared with, use these
    // same options.
    options.object_streams = false;
    // A small change: a new object referred to from the catalog.
    vexa::cos::Document changed = *doc;
    std::string incremental_kind = "incremental";
    // If there is no root, or the catalog does not load as a dictionary, no change is made and the
    // incremental save is tested on the document as it stands.
    if (auto root = changed.root_id()) {
      if (auto catalog = changed.load_object(root->number); catalog && (*catalog)->as_dictionary()) {
        // A copy of the catalog is edited and then put back under the same number and generation,
        // so that existing references to the catalog still lead to it.
        vexa::cos::Dictionary dict = *(*catalog)->as_dictionary();
        vexa::cos::Dictionary info;
        info.set("Checked", vexa::cos::Object::boolean(true));
        dict.set("PieceInfo", vexa::cos::Object::reference(changed.add_dictionary(info)));
        (void)changed.replace_object(root->number, root->generation, vexa::cos::Object::dictionary(dict));
      }
    }
    auto incremental = vexa::cos::writer::save_incremental(changed, options);
    // The size test must come first: std::equal walks the full length of the original and would
    // run past the end of a shorter save.
    const bool appended = incremental && incremental->size() >= bytes->size() &&
                          std::equal(bytes->begin(), bytes->end(), incremental->begin());
    // A save that returned an error is passed over here, because check_output reports it below.
    if (incremental && !appended) {
      // An update that cannot be appended (a rebuilt file has no revisions)
      // is written as a full save.
      if (*incremental == vexa::cos::writer::save_full(changed, options).value_or(vexa::cos::Bytes{})) {
        // Reached when the bytes equal a full save of the same changed document. If that full save
        // fails, value_or supplies an empty buffer, which no save with content can match.
        incremental_kind = "incremental (full save fallback)";
      } else {
        fail(path, "incremental save does not begin with the original bytes");
        ok = false;
      }
    }
    ok = check_output("incremental", incremental) && ok;
    // The success line needs the three saves and the prefix test to have passed; a failure has
    // already printed its own line.
    if (ok) {
      fmt::print(
          "ok   {}: {} pages{}, {} objects, {} warnings; full, object-stream and {} saves {}\n", path, pages,
          page_note, doc->object_numbers().size(), doc->warnings().size(), incremental_kind,
          damaged_original ? "written and reopened (qpdf finds the original damaged)" : "pass qpdf --check");
      for (const auto& w : doc->warnings()) fmt::print("       warning: {}\n", w);
    }
  }
  // Failures move on to the next file and do not return, so the scratch directory is removed after
  // them too.
  std::filesystem::remove_all(scratch);
  fmt::print("corpus: {} files checked, {} failures\n", checked, failures);
  // A run that checked nothing, for example because no listed file is present, must not pass as a
  // success.
  return failures == 0 && checked > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, since it sets the environment.
  vexa::ocr::limit_tesseract_threads();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  // This has to be a copy: the erase below shifts the remaining arguments down, and a reference to
  // the front would then name the command's first argument.
  std::string command = args.front();
  // From here on args[0] is the command's own first argument, which is what the functions in this
  // file expect.
  args.erase(args.begin());
  if (command == "generate") return generate(args);
  if (command == "open") return open_files(args);
  if (command == "corpus") return corpus(args);
  if (command == "render") return vexa::devtool::render_page_command(args);
  if (command == "render-compare") return vexa::devtool::render_compare_command(args);
  if (command == "render-bench") return vexa::devtool::render_bench_command(args);
  if (command == "text") return vexa::devtool::text_page_command(args);
  if (command == "text-compare") return vexa::devtool::text_compare_command(args);
  if (command == "text-bench") return vexa::devtool::text_bench_command(args);
  if (command == "runs-bench") return vexa::devtool::runs_bench_command(args);
  if (command == "runs-compare") return vexa::devtool::runs_compare_command(args);
  if (command == "line-edit") return vexa::devtool::line_edit_command(args);
  if (command == "rewrite-bench") return vexa::devtool::rewrite_bench_command(args);
  if (command == "font-compare") return vexa::devtool::font_compare_command(args);
  if (command == "edit-bench") return vexa::devtool::edit_bench_command(args);
  if (command == "labels") return vexa::devtool::labels_command(args);
  if (command == "tags") return vexa::devtool::tags_command(args);
  if (command == "comment-redraw-compare") return vexa::devtool::comment_redraw_compare_command(args);
  if (command == "xfa-corpus") return vexa::devtool::xfa_corpus_command(args);
  if (command == "xfa-layout") return vexa::devtool::xfa_layout_command(args);
  if (command == "autotag") return vexa::devtool::autotag_command(args);
  if (command == "check-a11y") return vexa::devtool::check_a11y_command(args);
  if (command == "ocr") return vexa::devtool::ocr_command(args);
  if (command == "ocr-layer") return vexa::devtool::ocr_layer_command(args);
  if (command == "ocr-pdf") return vexa::devtool::ocr_pdf_command(args);
  if (command == "export-office") return vexa::devtool::export_office_command(args);
  if (command == "export-layout") return vexa::devtool::export_layout_command(args);
  if (command == "workbook-sample") return vexa::devtool::workbook_sample_command(args);
  if (command == "table-grids") return vexa::devtool::table_grids_command(args);
  if (command == "table-words") return vexa::devtool::table_words_command(args);
  // Names are matched exactly, so a misspelt command, or an option placed before the command, ends
  // here with status 2.
  return usage();
}
