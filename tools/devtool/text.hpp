// The text extraction commands of the developer tool.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexa::devtool {

// text-compare CORPUS_DIR: extracts the text of every page of every file
// listed in CORPUS_DIR/files.json and compares its words with pdftotext's.
int text_compare_command(const std::vector<std::string>& args);

// text FILE [--page N]: prints the running text of one page or of every
// page (pages ended by form feeds).
int text_page_command(const std::vector<std::string>& args);

// text-bench FILE [--repeat R]: pages per second of text extraction through
// one render session on this thread.
int text_bench_command(const std::vector<std::string>& args);

// runs-bench FILE [--repeat R]: pages per second of reading every page's
// text runs and paragraphs from the object model.
int runs_bench_command(const std::vector<std::string>& args);

// runs-compare CORPUS_DIR: reads every page of every file listed in
// CORPUS_DIR/files.json into text runs and paragraphs and compares the runs'
// words with the page-text extractor's; prints paragraph counts and boxes.
int runs_compare_command(const std::vector<std::string>& args);

// line-edit IN OUT --page P --line L --text T: replaces one line of a page
// through a document session and writes the document in full.
int line_edit_command(const std::vector<std::string>& args);
// vexa-devtool rewrite-bench IN OUT [--rewrites N]: rewrites N paragraphs
// (1,000 by default) spread over the pages in one document session, prints
// rewrites per second and saves the result.
int rewrite_bench_command(const std::vector<std::string>& args);

// The words of a text as the text comparisons count them: runs between
// white space and bidirectional formatting characters; with `visual_order`
// a word of right-to-left letters only is reversed.
std::vector<std::u32string> comparable_words(std::string_view text, bool visual_order);

}  // namespace vexa::devtool
