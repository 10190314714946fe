#!/usr/bin/env bash
# Times the page-assembly commands beside qpdf on generated documents:
# `vexa-cli combine` of 50 copies of a 100-page document against
# `qpdf --empty --pages ... --`, and `vexa-cli extract` of every second page
# of a 10,000-page document against the same page list given to qpdf. Prints
# wall time and peak memory of the best of three runs with their ratios
# (vexa / qpdf); only the ratios compare across machines. Every output is
# checked with qpdf --check and its page count.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
copies=${COPIES:-50}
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
row "extract every 2nd of ${large_pages} pages" "$evs" "$eqs" "$evk" "$eqk"
