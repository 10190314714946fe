#!/usr/bin/env bash
# Opens large generated files (100,000 objects: a classic table, object
# streams with a cross-reference stream, and a table that startxref misses so
# that the index is rebuilt from object headers) with vexa-devtool open, which
# opens and loads every object, and with qpdf --check; then summarises a
# 10,000-page book (the corpus's four-page pdfLaTeX file repeated, or
# generated pages without the corpus), written once with object streams and
# once with a classic table, with vexa-cli info and qpdf --show-npages. It
# prints wall time and peak memory of each with their ratios (vexa / qpdf).
# Both run in the same session, so only the ratios compare across machines.
#
# OBJECTS (100000), PAGES (10000) and RUNS (3: the best of that many runs of
# each info row is shown) can be set.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
objects=${OBJECTS:-100000}
pages=${PAGES:-10000}
runs=${RUNS:-3}
# shellcheck source=bench/common.sh
source "$here/bench/common.sh"
cmake --build "$build_dir" --target vexa-cli >/dev/null
vexa="$build_dir/apps/vexa-cli/vexa-cli"

# The wall time (from the shell's microsecond clock: /usr/bin/time counts
# hundredths of a second, too coarse for a command of a few milliseconds)
# and the peak memory of the fastest of `runs` runs: "seconds kilobytes".
measure_fine() {
  local best_s="" best_k="" s k start end r
  for ((r = 0; r < runs; r++)); do
    start=$EPOCHREALTIME
    /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>&1 || true
    end=$EPOCHREALTIME
    s=$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.6f", b - a}')
    k=$(tail -n 1 "$work/time")
    if [ -z "$best_s" ] || awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s; best_k=$k; fi
  done
  echo "$best_s $best_k"
}

row() {  # name vexa-seconds qpdf-seconds vexa-kilobytes qpdf-kilobytes
  awk -v n="$1" -v vs="$2" -v qs="$3" -v vk="$4" -v qk="$5" 'BEGIN{
    printf "%-16s %10.4f %10.4f %10.1f %10.1f %8.2f %8.2f\n", n, vs, qs, vk/1024, qk/1024,
      (qs > 0 ? vs/qs : 0), (qk > 0 ? vk/qk : 0) }'
}

printf '%-16s %10s %10s %10s %10s %8s %8s\n' file vexa_s qpdf_s vexa_MiB qpdf_MiB time_x mem_x
for kind in table objstm broken; do
  file="$work/$kind.pdf"
  case $kind in
    table) "$tool" generate "$file" --objects "$objects" ;;
    objstm) "$tool" generate "$file" --objects "$objects" --object-streams ;;
    broken) "$tool" generate "$file" --objects "$objects" --broken-xref ;;
  esac
  read -r vs vk < <(measure "$tool" open "$file")
  read -r qs qk < <(measure qpdf --check "$file")
  row "$kind" "$vs" "$qs" "$vk" "$qk"
done

sample="$here/../shared/corpus/sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf"
book="$work/book.pdf"
if [ -f "$sample" ]; then
  inputs=()
  for ((i = 0; i < (pages + 3) / 4; i++)); do inputs+=("$sample"); done
  qpdf --empty --pages "${inputs[@]}" -- "$book"
else
  "$tool" generate "$book" --pages "$pages"
fi
qpdf --object-streams=generate "$book" "$work/book-objstm.pdf"
qpdf --object-streams=disable "$book" "$work/book-classic.pdf"
for kind in objstm classic; do
  file="$work/book-$kind.pdf"
  read -r vs vk < <(measure_fine "$vexa" info "$file")
  read -r qs qk < <(measure_fine qpdf --show-npages "$file")
  row "info-$kind" "$vs" "$qs" "$vk" "$qk"
done
