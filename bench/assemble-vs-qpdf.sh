#!/usr/bin/env bash
# Times the page-assembly commands beside qpdf on generated documents:
# `vexa-cli combine` of 50 copies of a 100-page document against
# `qpdf --empty --pages ... --`, and `vexa-cli extract` of every second page
# of a 10,000-page document against the same page list given to qpdf. Prints
# wall time and peak memory of the best of three runs with their ratios
# (vexa / qpdf); only the ratios compare across machines. The combine is
# timed again with 200 copies, and the 200-copy time over the 50-copy time
# shows whether it grows linearly (4 when it does). Every output is checked
# with qpdf --check and its page count.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
copies=${COPIES:-50}
many_copies=${MANY_COPIES:-200}
small_pages=${SMALL_PAGES:-100}
large_pages=${LARGE_PAGES:-10000}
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
awk -v n="$many_copies" -v m="$copies" -v v1="$cvs" -v v2="$mvs" -v q1="$cqs" -v q2="$mqs" 'BEGIN{
  printf "combine %d copies over %d: vexa %.2fx, qpdf %.2fx (linear: %.2fx)\n", n, m,
    (v1 > 0 ? v2/v1 : 0), (q1 > 0 ? q2/q1 : 0), n/m }'
