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
# when the page text is released, so glibc's malloc gives the top of the
# heap back to the system after every page and the next page faults it in
# again. text-bench therefore runs a second time with a 64 MiB top pad
# (GLIBC_TUNABLES), which shows what that costs on this machine.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
copies=${COPIES:-25}
repeat=${REPEAT:-3}
cmake --build "$build_dir" --target vexa-devtool >/dev/null
tool="$build_dir/tools/devtool/vexa-devtool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sample="$here/../shared/corpus/sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf"
if [ $# -ge 1 ]; then
  doc=$1
  what=$(basename "$doc")
elif [ -f "$sample" ]; then
  doc="$work/doc.pdf"
  inputs=()
  for ((i = 0; i < copies; i++)); do inputs+=("$sample"); done
  qpdf --empty --pages "${inputs[@]}" -- "$doc"
  what="$(basename "$sample") x$copies"
else
  doc="$work/doc.pdf"
  "$tool" generate "$doc" --objects 1000 --pages 100
  what="generated text pages"
fi
pages=$(qpdf --show-npages "$doc")

now() { echo "$EPOCHREALTIME"; }
# The mean wall time in seconds of REPEAT runs of a command.
mean_time() {
  local total=0 start end
  for ((r = 0; r < repeat; r++)); do
    start=$(now)
    "$@" >/dev/null 2>&1
    end=$(now)
    total=$(awk -v t="$total" -v a="$start" -v b="$end" 'BEGIN{printf "%.6f", t + b - a}')
  done
  awk -v t="$total" -v n="$repeat" 'BEGIN{printf "%.6f", t / n}'
}
rate() { awk -v p="$pages" -v s="$1" 'BEGIN{printf "%.2f", (s > 0 ? p / s : 0)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", (b > 0 ? a / b : 0)}'; }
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
