// The text extraction commands of the developer tool.
#pragma once

#include <string>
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

}  // namespace vexa::devtool
