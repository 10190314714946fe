#!/usr/bin/env bash
# Renders every page of a multi-page document with vexa-devtool render-bench
# (one render session on one thread, then the render pool) and with mutool
# draw, and prints pages per second of each with the ratios.
#
#   bench/render-vs-mutool.sh [FILE]
#
# Without FILE the document is the corpus's four-page pdfLaTeX file (text,
# rules and mathematics) concatenated COPIES times with qpdf, or, without
# the corpus, a generated file of text pages.
#
# mutool runs three ways: PNG to /dev/null (PNG compression included),
# PAM to /dev/null (banded rendering, uncompressed output) and with no
# output file, where it still rasterises every page into a full-page RGB
# pixmap and then drops it. The last is what render-bench does (a raster in
# memory, nothing written), so the ratios are taken against it (mutool's
# pixmap is RGB, ours RGBA with the page painted white first). For the
# pool, mutool runs as many processes as the pool has workers, each on its
# own range of pages. Times are the mean of REPEAT runs and include
# parsing (and, for mutool, process start); both run in the same session,
# so only the ratios compare across machines.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
dpi=${DPI:-150}
copies=${COPIES:-12}
repeat=${REPEAT:-3}
workers=${WORKERS:-}
# shellcheck source=bench/common.sh
source "$here/bench/common.sh"
pick_document 48 "$@"

# mutool in `n` processes at once, each rendering its own range of pages.
mutool_split() {
  local n=$1 first last pids=()
  shift
  for ((k = 0; k < n; k++)); do
    first=$((k * pages / n + 1))
    last=$(((k + 1) * pages / n))
    [ "$first" -le "$last" ] || continue
    mutool draw -q -r "$dpi" "$@" "$doc" "$first-$last" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
}

bench_args=("$doc" --dpi "$dpi" --repeat "$repeat")
[ -n "$workers" ] && bench_args+=(--workers "$workers")
"$tool" render-bench "${bench_args[@]}" >"$work/ours.txt"
ours_single=$(sed -n 's/^one thread: \([0-9.]*\) pages\/s.*/\1/p' "$work/ours.txt")
ours_pool=$(sed -n 's/^pool of [0-9]* workers: \([0-9.]*\) pages\/s.*/\1/p' "$work/ours.txt")
pool_workers=$(sed -n 's/^pool of \([0-9]*\) workers:.*/\1/p' "$work/ours.txt")

png_s=$(mean_time mutool draw -q -r "$dpi" -o /dev/null -F png "$doc")
pam_s=$(mean_time mutool draw -q -r "$dpi" -o /dev/null -F pam "$doc")
none_s=$(mean_time mutool draw -q -r "$dpi" "$doc")
split_s=$(mean_time mutool_split "$pool_workers")

png=$(rate "$png_s")
pam=$(rate "$pam_s")
none=$(rate "$none_s")
split=$(rate "$split_s")

echo "document: $what, $pages pages at $dpi dpi, mean of $repeat runs"
printf '%-40s %10s\n' run pages/s
printf '%-40s %10s\n' "vexa, one thread" "$ours_single"
printf '%-40s %10s\n' "vexa, pool of $pool_workers workers" "$ours_pool"
printf '%-40s %10s\n' "mutool -F png -o /dev/null" "$png"
printf '%-40s %10s\n' "mutool -F pam -o /dev/null" "$pam"
printf '%-40s %10s\n' "mutool, no output" "$none"
printf '%-40s %10s\n' "mutool, no output, $pool_workers processes" "$split"
echo "ratios (vexa / mutool with no output; above 1 means vexa is faster):"
echo "  one thread vs one mutool:                 $(ratio "$ours_single" "$none")"
echo "  pool vs one mutool:                       $(ratio "$ours_pool" "$none")"
echo "  pool vs $pool_workers mutool processes:              $(ratio "$ours_pool" "$split")"
echo "  one thread vs mutool png, pam:            $(ratio "$ours_single" "$png"), $(ratio "$ours_single" "$pam")"
