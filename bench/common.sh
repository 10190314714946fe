# shellcheck shell=bash
# Shared by the benchmark scripts that time vexa-devtool beside an outside
# program: sourced after `here`, `build_dir`, `copies` and `repeat` are set.
#
#   pick_document GENERATED_PAGES [FILE]  sets `doc`, `what` and `pages`:
#     FILE when given, else the corpus's four-page pdfLaTeX file concatenated
#     `copies` times with qpdf, else a generated file of GENERATED_PAGES pages.
#   mean_time COMMAND...  the mean wall time in seconds of `repeat` runs.
#   rate SECONDS          pages per second for `pages` pages.
#   ratio A B             A / B (0 when B is 0).
#   measure COMMAND...    "seconds kilobytes": wall time and peak memory of
#                         the best of three runs.

# shellcheck disable=SC2154  # here, build_dir, copies and repeat come from the caller
cmake --build "$build_dir" --target vexa-devtool >/dev/null
tool="$build_dir/tools/devtool/vexa-devtool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pick_document() {
  local generated_pages=$1
  shift
  local sample="$here/../shared/corpus/sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf"
  if [ $# -ge 1 ]; then
    doc=$1
    what=$(basename "$doc")
  elif [ -f "$sample" ]; then
    doc="$work/doc.pdf"
    local inputs=() i
    for ((i = 0; i < copies; i++)); do inputs+=("$sample"); done
    qpdf --empty --pages "${inputs[@]}" -- "$doc"
    what="$(basename "$sample") x$copies"
  else
    doc="$work/doc.pdf"
    "$tool" generate "$doc" --objects 1000 --pages "$generated_pages"
    what="generated text pages"
  fi
  pages=$(qpdf --show-npages "$doc")
}

now() { echo "$EPOCHREALTIME"; }
mean_time() {
  local total=0 start end r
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
measure() {
  local best_s="" best_k="" s k
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || true
    read -r s k < <(tail -n 1 "$work/time")
    if [ -z "$best_s" ] || awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s; best_k=$k; fi
  done
  echo "$best_s $best_k"
}
