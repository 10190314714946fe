#!/usr/bin/env bash
# Extracts the text of every page of a multi-page document with
# vexa-devtool text-bench (one render session on one thread) and with
# pdftotext, and prints pages per second of each and their ratio.
#
#   bench/text-vs-pdftotext.sh [FILE]
#
# Without FILE the document is the corpus's four-page pdfLaTeX file
# concatenated COPIES times with qpdf (100 pages), or, without the corpus,
# a generated file of text pages.
#
# pdftotext runs in plain mode (reading order) and writes to /dev/null; its
# time includes process start and parsing. text-bench's rounds each open a
# new session, so its time includes parsing too, and it builds the running
# text of each page. Times are the mean of REPEAT runs; both run in the same
# session, so only the ratio compares across machines.
#
# Text extraction allocates a few hundred kilobytes per page and frees them
# when the page text is released; rendering sessions keep such memory in
# the heap instead of handing it back to the system after every page.
# text-bench runs a second time with a 64 MiB malloc top pad
# (GLIBC_TUNABLES), which shows whether any such cost is left.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
copies=${COPIES:-25}
repeat=${REPEAT:-3}
# shellcheck source=bench/common.sh
source "$here/bench/common.sh"
pick_document 100 "$@"

ours_rate() { sed -n 's/^one thread: \([0-9.]*\) pages\/s.*/\1/p' "$1"; }

"$tool" text-bench "$doc" --repeat "$repeat" >"$work/ours.txt"
GLIBC_TUNABLES=glibc.malloc.top_pad=67108864 "$tool" text-bench "$doc" --repeat "$repeat" >"$work/padded.txt"
ours=$(ours_rate "$work/ours.txt")
padded=$(ours_rate "$work/padded.txt")
theirs=$(rate "$(mean_time pdftotext -enc UTF-8 "$doc" /dev/null)")
first_page_s=$(mean_time pdftotext -enc UTF-8 -l 1 "$doc" /dev/null)

echo "document: $what, $pages pages, mean of $repeat runs"
printf '%-48s %10s\n' run pages/s
printf '%-48s %10s\n' "vexa text-bench, one thread" "$ours"
printf '%-48s %10s\n' "vexa text-bench, one thread, malloc top pad" "$padded"
printf '%-48s %10s\n' "pdftotext FILE /dev/null" "$theirs"
echo "pdftotext of the first page alone: $(awk -v s="$first_page_s" 'BEGIN{printf "%.1f", 1000 * s}') ms" \
  "(process start and parse)"
echo "ratios (vexa / pdftotext; above 1 means vexa is faster):"
echo "  one thread:                  $(ratio "$ours" "$theirs")"
echo "  one thread, malloc top pad:  $(ratio "$padded" "$theirs")"
