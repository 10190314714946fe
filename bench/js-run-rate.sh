#!/usr/bin/env bash
# Runs of a one-line script through the tool js_run: RUNS (1,000 by
# default) js_run steps of `1 + 1` on a one-page document in one `vexa-cli
# run --script`, beside the same run that only opens the document, so that
# the runs' own share shows. Prints both times (the median of REPEAT runs,
# default 5) and the script runs per second. A peer for scale: as many
# evaluations of the same script, each in a new V8 context of its own,
# in one node process (node's vm.runInNewContext). Not run by CI.
#
#   bench/js-run-rate.sh [VEXA_CLI]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
if [ $# -ge 1 ]; then
  cli=$1
else
  cli="$build_dir/apps/vexa-cli/vexa-cli"
  cmake --build "$build_dir" --target vexa-cli >/dev/null
fi
runs=${RUNS:-1000}
repeat=${REPEAT:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" "$runs" <<'PY'
import json
import sys

import pikepdf

work, runs = sys.argv[1], int(sys.argv[2])
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(612, 792))
pdf.save(f"{work}/doc.pdf")
open_step = {"tool": "doc_open", "args": {"path": "doc.pdf"}}
run_step = {"tool": "js_run", "args": {"doc": 1, "script": "1 + 1"}}
json.dump([open_step], open(f"{work}/open.json", "w"))
json.dump([open_step] + [run_step] * runs, open(f"{work}/runs.json", "w"))
PY

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
time_it() {
  local i start end
  for ((i = 0; i < repeat; i++)); do
    start=$EPOCHREALTIME
    "$@" >/dev/null
    end=$EPOCHREALTIME
    echo "$end - $start" | bc
  done | median
}
opened=$(time_it "$cli" run --script "$work/open.json" --root "$work")
ran=$(time_it "$cli" run --script "$work/runs.json" --root "$work")
own=$(echo "$ran - $opened" | bc)
echo "js-run-rate: open ${opened}s, open and $runs runs ${ran}s"
echo "js-run-rate: the runs ${own}s, $(echo "$runs / $own" | bc) runs/s"
if command -v node >/dev/null 2>&1; then
  node_time=$(time_it node -e "const vm = require('vm'); for (let i = 0; i < $runs; i++) vm.runInNewContext('1 + 1', {});")
  node_start=$(time_it node -e "")
  node_own=$(echo "$node_time - $node_start" | bc)
  echo "js-run-rate: node, $runs fresh contexts ${node_own}s, $(echo "$runs / $node_own" | bc) runs/s"
fi
