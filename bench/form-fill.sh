#!/usr/bin/env bash
# Fills a generated form in one `form_fill` call through `vexa-cli run
# --script`: FIELDS text fields (1,000 by default), fifty to a page, and
# TOTALS calculated fields (200), each the AFSimple_Calculate sum of five
# of them, all listed in /CO. Prints the time of the whole run (open, fill
# with one recalculation, the answer) and the fields filled per second,
# against the same run that only opens the form, so that the fill's own
# share shows. The file is written with pikepdf under /usr/bin/python3.
#
#   bench/form-fill.sh [VEXA_CLI]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
if [ $# -ge 1 ]; then
  cli=$1
else
  cli="$build_dir/apps/vexa-cli/vexa-cli"
  cmake --build "$build_dir" --target vexa-cli >/dev/null
fi
fields=${FIELDS:-1000}
totals=${TOTALS:-200}
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" "$fields" "$totals" <<'PY'
import json
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String

work, count, totals = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
pdf = pikepdf.new()
pages = [pdf.add_blank_page(page_size=(612, 792)) for _ in range(max(1, (count + 49) // 50))]
fields, order = [], []


def widget(page, rect, **entries):
    ref = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=Array(rect),
                                       DA=String("/Helv 10 Tf 0 g"), **entries))
    if "/Annots" in page.obj:
        page.obj.Annots.append(ref)
    else:
        page.obj.Annots = Array([ref])
    fields.append(ref)
    return ref


for i in range(count):
    y = 760 - (i % 50) * 15
    widget(pages[i // 50], [50, y, 150, y + 12], FT=Name.Tx, T=String(f"f{i}"))
for t in range(totals):
    names = ", ".join(f'"f{(5 * t + k) % count}"' for k in range(5))
    y = 760 - (t // len(pages)) * 15
    order.append(widget(pages[t % len(pages)], [300, y, 400, y + 12], FT=Name.Tx, T=String(f"total{t}"),
                        AA=Dictionary(C=Dictionary(S=Name.JavaScript,
                                                   JS=String(f'AFSimple_Calculate("SUM", new Array ({names}));')))))
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                    Encoding=Name.WinAnsiEncoding))
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array(fields), CO=Array(order), DA=String("/Helv 10 Tf 0 g"),
                                                 DR=Dictionary(Font=Dictionary(Helv=helv))))
pdf.save(f"{work}/form.pdf")
open_step = {"tool": "doc_open", "args": {"path": "form.pdf"}}
values = {f"f{i}": str(i % 7) for i in range(count)}
json.dump([open_step], open(f"{work}/open.json", "w"))
json.dump([open_step, {"tool": "form_fill", "args": {"doc": 1, "values": values}}], open(f"{work}/fill.json", "w"))
PY

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
time_run() {
  local script=$1 i
  for ((i = 0; i < runs; i++)); do
    local start end
    start=$(date +%s.%N)
    "$cli" run --script "$work/$script" --root "$work" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc
  done | median
}
opened=$(time_run open.json)
filled=$(time_run fill.json)
fill_only=$(echo "$filled - $opened" | bc)
echo "form-fill: $fields fields, $totals totals: open ${opened}s, open and fill ${filled}s"
echo "form-fill: the fill ${fill_only}s, $(echo "$fields / $fill_only" | bc) fields/s"
