// The page rendering commands of the developer tool.
#pragma once

#include <string>
#include <vector>

namespace vexa::devtool {

// render FILE [--page N] [--dpi D] [--out OUT.pam]: renders one page (1-based,
// default 1, 72 dpi) and writes it as a PAM file (RGB_ALPHA) when --out is
// given; prints the raster size, the time and the warnings.
int render_page_command(const std::vector<std::string>& args);

// render-compare CORPUS_DIR [--dpi 72,150]: renders every page of every file
// listed in CORPUS_DIR/files.json and compares it with mutool's rendering.
int render_compare_command(const std::vector<std::string>& args);

// render-bench FILE [--dpi 150] [--workers N] [--repeat R]: pages per second
// of one render session and of a render pool.
int render_bench_command(const std::vector<std::string>& args);

}  // namespace vexa::devtool
