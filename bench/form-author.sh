#!/usr/bin/env bash
# Authors a form on a blank page through `vexa-cli run --script`: one
# `form_add_field_table` of ROWS x COLUMNS text fields (25 x 40 = 1,000 by
# default), then one `form_set_props` that changes a property of every one
# of them. Prints the median time of each step (the run minus the runs
# before it) and the fields per second, so the cost of each step shows.
#
#   bench/form-author.sh [VEXA_CLI]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
if [ $# -ge 1 ]; then
  cli=$1
else
  cli="$build_dir/apps/vexa-cli/vexa-cli"
  cmake --build "$build_dir" --target vexa-cli >/dev/null
fi
rows=${ROWS:-25}
columns=${COLUMNS:-40}
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" "$rows" "$columns" <<'PY'
import json
import sys

import pikepdf

work, rows, columns = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(1224, 792))
pdf.save(f"{work}/blank.pdf")
names = [f"c{c}_" for c in range(columns)]
open_step = {"tool": "doc_open", "args": {"path": "blank.pdf"}}
table = {"tool": "form_add_field_table",
         "args": {"doc": 1, "page": 1, "rect": [20, 20, 1204, 772], "rows": rows, "names": names}}
cells = [f"c{c}_{r}" for r in range(1, rows + 1) for c in range(columns)]
props = {"tool": "form_set_props", "args": {"doc": 1, "fields": cells, "required": True, "font_size": 9}}
json.dump([open_step], open(f"{work}/open.json", "w"))
json.dump([open_step, table], open(f"{work}/table.json", "w"))
json.dump([open_step, table, props], open(f"{work}/props.json", "w"))
PY

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
time_run() {
  local script=$1 i
  for ((i = 0; i < runs; i++)); do
    local start end
    start=$(date +%s.%N)
    "$cli" run --script "$work/$script" --root "$work" --report >"$work/out.json"
    if grep -q '"status": *"error"' "$work/out.json"; then
      echo "form-author: $script failed: $(head -c 400 "$work/out.json")" >&2
      exit 1
    fi
    end=$(date +%s.%N)
    echo "$end - $start" | bc
  done | median
}
fields=$((rows * columns))
opened=$(time_run open.json)
tabled=$(time_run table.json)
propped=$(time_run props.json)
table_only=$(echo "$tabled - $opened" | bc)
props_only=$(echo "$propped - $tabled" | bc)
echo "form-author: $fields fields: open ${opened}s, table ${table_only}s ($(echo "$fields / $table_only" | bc) fields/s)"
echo "form-author: one form_set_props over all of them ${props_only}s ($(echo "$fields / $props_only" | bc) fields/s)"
