#!/usr/bin/env bash
# Edits a generated 10,000-page document: vexa-devtool edit-bench applies 200
# edits (rotations, moves, deletions and title changes in turn, with an undo
# and a redo after every tenth) in one document session and saves the result
# incrementally, printing steps per second and peak memory. Then the one-shot
# rotation of every page is timed beside qpdf's: `vexa-cli edit --rotate
# 1-N:90` (saved incrementally) against `qpdf --rotate=+90:1-z`, wall time
# and peak memory of the best of three runs, with their ratios. Only the
# ratios compare across machines.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
pages=${PAGES:-10000}
edits=${EDITS:-200}
cmake --build "$build_dir" --target vexa-cli >/dev/null
cli="$build_dir/apps/vexa-cli/vexa-cli"
# shellcheck source=bench/common.sh
source "$here/bench/common.sh"

"$tool" generate "$work/in.pdf" --pages "$pages"
"$tool" edit-bench "$work/in.pdf" "$work/edited.pdf" --edits "$edits"
qpdf --check "$work/edited.pdf" >/dev/null


read -r vs vk < <(measure "$cli" edit "$work/in.pdf" --rotate "1-$pages:90" --out "$work/vexa.pdf")
read -r qs qk < <(measure qpdf --rotate=+90:1-z "$work/in.pdf" "$work/qpdf.pdf")
qpdf --check "$work/vexa.pdf" >/dev/null
printf '%-24s %8s %8s %9s %9s %7s %7s\n' "rotate every page" vexa_s qpdf_s vexa_MiB qpdf_MiB time_x mem_x
awk -v vs="$vs" -v qs="$qs" -v vk="$vk" -v qk="$qk" -v n="$pages pages" 'BEGIN{
  printf "%-24s %8.2f %8.2f %9.1f %9.1f %7.2f %7.2f\n", n, vs, qs, vk/1024, qk/1024,
    (qs > 0 ? vs/qs : 0), (qk > 0 ? vk/qk : 0) }'
