#!/usr/bin/env bash
# Times the page-assembly commands beside qpdf on generated documents:
# `vexa-cli combine` of 50 copies of a 100-page document against
# `qpdf --empty --pages ... --`, and `vexa-cli extract` of every second page
# of a 10,000-page document against the same page list given to qpdf. Prints
# wall time and peak memory of the best of three runs with their ratios
# (vexa / qpdf); only the ratios compare across machines. The combine is
# timed again with 200 copies, and the 200-copy time over the 50-copy time
# (means of REPEAT runs, for a finer clock than the table's) shows whether
# it grows linearly (4 when it does). Both programs open a file named more
# than once only once, so vexa-cli's combine is timed as well with 50
# distinct names (hard links) of the file, each opened anew (qpdf takes
# minutes there on these files of 100,000 objects, so it is left out).
# Every output is checked with qpdf --check and its page count.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
copies=${COPIES:-50}
many_copies=${MANY_COPIES:-200}
small_pages=${SMALL_PAGES:-100}
large_pages=${LARGE_PAGES:-10000}
repeat=${REPEAT:-5}
cmake --build "$build_dir" --target vexa-cli >/dev/null
cli="$build_dir/apps/vexa-cli/vexa-cli"
# shellcheck source=bench/common.sh
source "$here/bench/common.sh"

"$tool" generate "$work/small.pdf" --pages "$small_pages"
"$tool" generate "$work/large.pdf" --pages "$large_pages"
inputs=()
for ((i = 0; i < copies; i++)); do inputs+=("$work/small.pdf"); done
many_inputs=()
for ((i = 0; i < many_copies; i++)); do many_inputs+=("$work/small.pdf"); done
linked_inputs=()
for ((i = 0; i < copies; i++)); do
  ln "$work/small.pdf" "$work/small-$i.pdf"
  linked_inputs+=("$work/small-$i.pdf")
done
odd=$(seq -s, 1 2 "$large_pages")

check() {  # FILE PAGES
  qpdf --check "$1" >/dev/null
  local got
  got=$(qpdf --show-npages "$1")
  if [ "$got" != "$2" ]; then
    echo "$1: $got pages, expected $2" >&2
    exit 1
  fi
}

read -r cvs cvk < <(measure "$cli" combine "${inputs[@]}" --out "$work/vexa-combined.pdf")
read -r cqs cqk < <(measure qpdf --empty --pages "${inputs[@]}" -- "$work/qpdf-combined.pdf")
check "$work/vexa-combined.pdf" $((copies * small_pages))
check "$work/qpdf-combined.pdf" $((copies * small_pages))

read -r mvs mvk < <(measure "$cli" combine "${many_inputs[@]}" --out "$work/vexa-many.pdf")
read -r mqs mqk < <(measure qpdf --empty --pages "${many_inputs[@]}" -- "$work/qpdf-many.pdf")
check "$work/vexa-many.pdf" $((many_copies * small_pages))
check "$work/qpdf-many.pdf" $((many_copies * small_pages))

read -r lvs lvk < <(measure "$cli" combine "${linked_inputs[@]}" --out "$work/vexa-linked.pdf")
check "$work/vexa-linked.pdf" $((copies * small_pages))

few_mean=$(mean_time "$cli" combine "${inputs[@]}" --out "$work/vexa-combined.pdf")
many_mean=$(mean_time "$cli" combine "${many_inputs[@]}" --out "$work/vexa-many.pdf")

read -r evs evk < <(measure "$cli" extract "$work/large.pdf" --pages "$odd" --out "$work/vexa-extracted.pdf")
read -r eqs eqk < <(measure qpdf --empty --pages "$work/large.pdf" "$odd" -- "$work/qpdf-extracted.pdf")
check "$work/vexa-extracted.pdf" $(((large_pages + 1) / 2))
check "$work/qpdf-extracted.pdf" $(((large_pages + 1) / 2))

printf '%-34s %8s %8s %9s %9s %7s %7s\n' "" vexa_s qpdf_s vexa_MiB qpdf_MiB time_x mem_x
row() {
  awk -v n="$1" -v vs="$2" -v qs="$3" -v vk="$4" -v qk="$5" 'BEGIN{
    printf "%-34s %8.2f %8.2f %9.1f %9.1f %7.2f %7.2f\n", n, vs, qs, vk/1024, qk/1024,
      (qs > 0 ? vs/qs : 0), (qk > 0 ? vk/qk : 0) }'
}
row "combine ${copies} x ${small_pages} pages" "$cvs" "$cqs" "$cvk" "$cqk"
row "combine ${many_copies} x ${small_pages} pages" "$mvs" "$mqs" "$mvk" "$mqk"
row "extract every 2nd of ${large_pages} pages" "$evs" "$eqs" "$evk" "$eqk"
awk -v n="$copies" -v p="$small_pages" -v s="$lvs" -v k="$lvk" 'BEGIN{
  printf "combine %d names x %d pages (vexa only): %.2f s, %.1f MiB\n", n, p, s, k/1024 }'
awk -v n="$many_copies" -v m="$copies" -v r="$repeat" -v a="$few_mean" -v b="$many_mean" 'BEGIN{
  printf "combine %d copies over %d (means of %d runs: %.3f s, %.3f s): %.2fx (linear: %.2fx)\n", n, m,
    r, a, b, (a > 0 ? b/a : 0), n/m }'
