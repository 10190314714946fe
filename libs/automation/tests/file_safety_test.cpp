// The writing tools under a changing file tree: folders swapped for links
// between a path's check and its use, files that exist already, names that
// another writer takes meanwhile, and temporary files that dead writers left.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/file_access.hpp"
#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// Beside the session's root, `folder`, this fixture keeps a second temporary folder that no tool
// may reach, and a way to swap one for the other in the middle of a call. The swap hangs on a hook
// that the file access code calls with the path it has just resolved, which makes the moment
// between check and use repeatable without threads or timing.
class FileSafetyTest : public test_support::ToolSessionTest {
 protected:
  // The hook is set through a free function and not through the fixture, so it would outlive the
  // test. An empty one takes its place here because the lambdas set by the tests refer to the
  // fixture and to locals that are gone afterwards.
  void TearDown() override { access::detail::after_resolve({}); }

  // Once the path `when` (below the root) is resolved, the root's folder
  // `name` is moved aside and a link to the outside folder takes its place.
  void swap_after_resolving(const std::string& when, const std::string& name) {
    // The hook compares full paths, so `when` must lead to exactly the path that the tool
    // resolves.
    const fs::path trigger = folder.path() / when;
    // `done` lives in the lambda, which is why it is mutable. It limits the swap to one: on a
    // second match `name` would already be the link, and the folder `.real` would already exist.
    access::detail::after_resolve([this, trigger, name, done = false](const fs::path& resolved) mutable {
      if (done || resolved != trigger) return;
      done = true;
      fs::rename(folder.path() / name, folder.path() / (name + ".real"));
      fs::create_directory_symlink(outside.path(), folder.path() / name);
    });
  }

  std::vector<std::string> outside_names() const {
    // Only the top level is listed, and in no fixed order, so the result suits a check for
    // emptiness better than a comparison of several names.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(outside.path())) names.push_back(entry.path().filename());
    return names;
  }

  // The end of the refusal. The message puts a path in front of it, so a test either adds that
  // path or searches for this part alone.
  std::string outside_text() const { return " is outside the allowed directory " + folder.path().string(); }

  test_support::TempFolder outside;
};

TEST_F(FileSafetyTest, AFolderReachedThroughALinkInsideTheRootIsRefusedAsALinkOut) {
  // The link's target lies within the root, so following it would do no more than reach a file
  // that is allowed anyway. The refusals below hold all the same, for a link in the path of a
  // document, as an output folder and as an input folder.
  folder.write("sub/a.pdf", testing::text_pages({"a"}));
  fs::create_directory_symlink(folder.path() / "sub", folder.path() / "near");
  EXPECT_EQ(call_error(session, "doc_open", {{"path", "near/a.pdf"}}), "near/a.pdf" + outside_text());
  EXPECT_EQ(call_error(session, "action_run",
                       {{"action", "Mark as Confidential"}, {"paths", json::array({"sub/a.pdf"})}, {"folder", "near"}}),
            "near" + outside_text());
  EXPECT_EQ(call_error(session, "doc_batch",
                       {{"paths", json::array({"near"})}, {"out_dir", "out"}, {"steps", json::array({"optimize"})}}),
            "near" + outside_text());
  // sub/a.pdf is there already, so a run that had written through the link would have left its
  // result under the next free name, "a (2).pdf".
  EXPECT_FALSE(fs::exists(folder.path() / "sub" / "a (2).pdf"));
}

TEST_F(FileSafetyTest, AnOutputFolderSwappedForALinkAfterItsCheckGetsNothing) {
  folder.write("in/a.pdf", testing::text_pages({"a"}));
  folder.write("in/b.pdf", testing::text_pages({"b"}));
  fs::create_directories(folder.path() / "out");
  // The trigger is the second output. By then a.pdf has been written to the real folder, so one
  // file completes and the second one, at index 1, meets the link.
  swap_after_resolving("out/b.pdf", "out");
  const json answer = call_json(
      session, "doc_batch", {{"paths", json::array({"in"})}, {"out_dir", "out"}, {"steps", json::array({"optimize"})}});
  EXPECT_EQ(answer.at("completed"), 1);
  EXPECT_EQ(answer.at("files")[1].at("status"), "error");
  // The text is searched for and not compared whole, since only the reason matters here and not
  // the path in front of it.
  EXPECT_NE(answer.at("files")[1].at("error").get<std::string>().find(outside_text()), std::string::npos)
      << answer.dump();
  EXPECT_TRUE(outside_names().empty());
}

TEST_F(FileSafetyTest, AnInputFolderSwappedForALinkAfterItsCheckIsNotRead) {
  folder.write("in/a.pdf", testing::text_pages({"a"}));
  folder.write("in/b.pdf", testing::text_pages({"b"}));
  // A file of the same name waits outside, so a read that followed the link would succeed. Without
  // it the call would fail for a missing file, and the test would pass for the wrong reason.
  outside.write("b.pdf", testing::text_pages({"secret"}));
  swap_after_resolving("in/b.pdf", "in");
  const json answer = call_json(session, "action_run",
                                {{"action", "Mark as Confidential"},
                                 {"paths", json::array({"in/a.pdf", "in/b.pdf"})},
                                 {"folder", "out"}});
  // One failing input does not end the run: the call itself succeeds, and each file has its own
  // entry, with `output` or `error`.
  const json& files = answer.at("files");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[0].contains("output"));
  EXPECT_EQ(files[1].at("error"), "in/b.pdf" + outside_text());
  EXPECT_FALSE(fs::exists(folder.path() / "out" / "b.pdf"));
}

TEST_F(FileSafetyTest, ADictionaryFolderSwappedForALinkAfterItsCheckGetsNothing) {
  folder.write("dict/ocr-fixes-en.txt", "recieve -> receive\n");
  // The tool has to read this file and write it back with the added line, so the swap falls within
  // a change of an existing file and not the creation of a new one.
  swap_after_resolving("dict/ocr-fixes-en.txt", "dict");
  const std::string refused =
      call_error(session, "ocr_dictionary", {{"path", "dict/ocr-fixes-en.txt"}, {"add", json::array({"teh -> the"})}});
  EXPECT_NE(refused.find(outside_text()), std::string::npos) << refused;
  EXPECT_TRUE(outside_names().empty());
  // The real folder now has the name dict.real. Its file still holds the one old line, so the
  // addition reached neither the link's target nor the folder moved aside.
  EXPECT_EQ(test_support::read_file(folder.path() / "dict.real" / "ocr-fixes-en.txt"), "recieve -> receive\n");
}

TEST_F(FileSafetyTest, AnEmptyFolderPathIsRefused) {
  folder.write("a.pdf", testing::text_pages({"a"}));
  // Each tool must answer with this one shared text, so the comparison below covers the wording as
  // well as the refusal.
  const std::string refusal(access::kEmptyFolder);
  const std::vector<std::pair<std::string, json>> calls = {
      {"doc_batch", {{"paths", json::array({"a.pdf"})}, {"out_dir", ""}, {"steps", json::array({"optimize"})}}},
      {"action_run", {{"action", "Mark as Confidential"}, {"paths", json::array({"a.pdf"})}, {"folder", ""}}},
      {"ocr_recognize_files", {{"paths", json::array({"a.pdf"})}, {"folder", ""}}},
  };
  for (const auto& [tool, arguments] : calls) EXPECT_EQ(call_error(session, tool, arguments), refusal) << tool;
  // The root must still hold its input and nothing else. An empty folder name taken for the root
  // itself would leave an output beside a.pdf.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"a.pdf"});
}

TEST_F(FileSafetyTest, NamedOutputsRefuseAnExistingFileUnlessOverwriteIsSet) {
  // The two documents share their first page and differ in the second, which gives the comparison
  // report something to show.
  const std::uint64_t newer = open("newer.pdf", testing::text_pages({"one", "two"}));
  const std::uint64_t older = open("older.pdf", testing::text_pages({"one", "three"}));
  // The first two cases differ in the extension alone, so the path is what tells them apart. It is
  // also part of each file name used below.
  struct Case {
    std::string tool;
    json arguments;  // without path
    std::string extension;
  };
  const std::vector<Case> cases = {
      {"doc_export_office", {{"doc", newer}}, "md"},
      {"doc_export_office", {{"doc", newer}}, "docx"},
      {"doc_print", {{"doc", newer}}, "pdf"},
      {"doc_compare_report", {{"doc", newer}, {"other", older}}, "pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " ." + c.extension);
    const std::string taken = "taken." + c.extension;
    const std::string target = "target." + c.extension;
    const std::string link = "link." + c.extension;
    folder.write(taken, "user file");
    folder.write(target, "linked user file");
    // The folder is shared by the cases and "pdf" comes up twice, so a link from the earlier case
    // may still be there, and create_symlink fails on a name that exists. The removal takes the
    // link and not its target, and does nothing when there is none.
    fs::remove(folder.path() / link);
    fs::create_symlink(folder.path() / target, folder.path() / link);
    // A link at the name is refused as a file there is, by its own path:
    // it is the entry the write would replace.
    for (const auto& [name, shown] : {std::pair{taken, taken}, std::pair{link, link}}) {
      json arguments = c.arguments;
      arguments["path"] = name;
      EXPECT_EQ(call_error(session, c.tool, arguments),
                (folder.path() / shown).string() + " already exists; set overwrite to replace it");
      // An explicit false is tried too, as it must refuse just as a missing argument does.
      arguments["overwrite"] = false;
      EXPECT_NE(call_error(session, c.tool, arguments), "");
    }
    // Read after the refused calls: neither the plain file nor the file behind the link may have
    // been touched.
    EXPECT_EQ(test_support::read_file(folder.path() / taken), "user file");
    EXPECT_EQ(test_support::read_file(folder.path() / target), "linked user file");

    json arguments = c.arguments;
    arguments["path"] = taken;
    arguments["overwrite"] = true;
    call_json(session, c.tool, arguments);
    EXPECT_NE(test_support::read_file(folder.path() / taken), "user file");
    // The tool is part of the name because two tools write a pdf. With a shared name the second
    // would find the first one's output and be refused, now that overwrite is gone.
    arguments["path"] = "fresh-" + c.tool + "." + c.extension;
    arguments.erase("overwrite");
    call_json(session, c.tool, arguments);
  }
}

TEST_F(FileSafetyTest, TwoWritersNeverGetOneName) {
  folder.write("in/a.pdf", testing::text_pages({"a"}));
  fs::create_directories(folder.path() / "out");
  // Another writer takes the name the run chose, after the choice and
  // before the write.
  const fs::path chosen = folder.path() / "out" / "a.pdf";
  const fs::path out = folder.path() / "out";
  // The name counts as chosen once the output path itself is resolved, or else when the output
  // folder is resolved for the second time. `seen` counts only the folder, since the first
  // comparison ends the test early when it matches.
  access::detail::after_resolve([&, seen = 0](const fs::path& resolved) mutable {
    if (resolved == chosen || (resolved == out && ++seen == 2)) {
      // The file is written once; later calls of the hook find it there and leave it alone.
      if (!fs::exists(chosen)) folder.write("out/a.pdf", "the other writer's output");
    }
  });
  const json answer = call_json(
      session, "action_run",
      {{"action", "Mark as Confidential"}, {"paths", json::array({"in/a.pdf"})}, {"folder", "out"}});
  // The other writer's file survives, and the run goes on under the next free name instead of
  // failing: "a (2).pdf" after "a.pdf".
  EXPECT_EQ(test_support::read_file(chosen), "the other writer's output");
  EXPECT_EQ(answer.at("files")[0].at("output"), (out / "a (2).pdf").string());
}

TEST_F(FileSafetyTest, AWriteRemovesTheTemporaryFilesOfDeadWritersOnly) {
  folder.write("a.pdf", testing::text_pages({"a"}));
  const std::string stale = "out/.a.pdf.00000000000000ff.vexa-tmp";
  // Each of these lacks something that the stale name has: the first the number, the second the
  // whole pattern, the third the leading dot. A cleanup that matched only the suffix would delete
  // two of them.
  const std::vector<std::string> kept = {"out/.a.pdf.vexa-tmp", "out/notes.txt", "out/a.pdf.00000000000000ff.vexa-tmp"};
  folder.write(stale, "half a PDF");
  for (const std::string& name : kept) folder.write(name, "someone else's");
  // The input's name matters: the output is out/a.pdf, and the stale file carries that same name
  // between its dot and its number.
  call_json(session, "action_run",
            {{"action", "Mark as Confidential"}, {"paths", json::array({"a.pdf"})}, {"folder", "out"}});
  EXPECT_FALSE(fs::exists(folder.path() / stale));
  for (const std::string& name : kept) EXPECT_EQ(test_support::read_file(folder.path() / name), "someone else's");
  EXPECT_TRUE(fs::exists(folder.path() / "out" / "a.pdf"));
}

}  // namespace
}  // namespace vexa::automation
