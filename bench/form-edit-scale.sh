#!/usr/bin/env bash
# How the cost of a form edit grows with the document, through `vexa-cli run
# --script`: for each of SIZES page counts, a generated file of blank text
# pages (`vexa-devtool generate`) takes EDITS form edits in one session,
# rotating form_add_field (a text field on a page spread over the file),
# form_set_props on that field and form_delete_field of the field added the
# round before. Prints the median time of the edits (the run minus the run
# that only opens the file) and the milliseconds per edit. An edit should
# cost what it changes, so the rate should not fall with the page count.
#
# Then, for the same sizes, a form of one text field per page (written
# with pikepdf under /usr/bin/python3; skipped without it) is listed with
# form_fields and has its last page's field filled with form_fill, each
# timed the same way.
#
#   bench/form-edit-scale.sh [VEXA_CLI]
#
# SIZES defaults to "10 1000 10000", EDITS to 50, RUNS to 3. Only the
# ratios between the rows compare across machines.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
if [ $# -ge 1 ]; then
  cli=$1
else
  cli="$build_dir/apps/vexa-cli/vexa-cli"
  cmake --build "$build_dir" --target vexa-cli >/dev/null
fi
cmake --build "$build_dir" --target vexa-devtool >/dev/null
tool="$build_dir/tools/devtool/vexa-devtool"
read -r -a sizes <<<"${SIZES:-10 1000 10000}"
edits=${EDITS:-50}
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The scripts of one size: open.json opens the file, edits.json opens it
# and makes the edits.
write_edit_scripts() {
  local pages=$1 dir=$2
  /usr/bin/python3 - "$pages" "$dir" "$edits" <<'PY'
import json
import sys

pages, folder, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
open_step = {"tool": "doc_open", "args": {"path": "doc.pdf"}}
steps = [open_step]
for i in range(count):
    k, turn = divmod(i, 3)
    if turn == 0:
        # Pages spread over the whole file, the last ones included.
        page = 1 + (k * 7919) % pages
        steps.append({"tool": "form_add_field",
                      "args": {"doc": 1, "page": page, "type": "text", "name": f"f{k}",
                               "rect": [72, 100, 272, 124]}})
    elif turn == 1:
        steps.append({"tool": "form_set_props",
                      "args": {"doc": 1, "field": f"f{k}", "tooltip": f"field {k}", "required": True}})
    elif k == 0:
        steps.append({"tool": "form_set_props", "args": {"doc": 1, "field": "f0", "font_size": 9}})
    else:
        steps.append({"tool": "form_delete_field", "args": {"doc": 1, "field": f"f{k - 1}"}})
json.dump([open_step], open(f"{folder}/open.json", "w"))
json.dump(steps, open(f"{folder}/edits.json", "w"))
PY
}

# A form of one text field per page on the generated file, and the scripts
# that list it and fill its last field.
write_form() {
  local pages=$1 dir=$2
  /usr/bin/python3 - "$pages" "$dir" <<'PY'
import json
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String

pages, folder = int(sys.argv[1]), sys.argv[2]
pdf = pikepdf.open(f"{folder}/doc.pdf")
fields = []
for i, page in enumerate(pdf.pages):
    ref = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String(f"p{i + 1}"),
                                       Rect=Array([72, 700, 272, 724]), P=page.obj,
                                       DA=String("/Helv 10 Tf 0 g")))
    page.obj.Annots = Array([ref])
    fields.append(ref)
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                    Encoding=Name.WinAnsiEncoding))
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array(fields), DA=String("/Helv 10 Tf 0 g"),
                                                 DR=Dictionary(Font=Dictionary(Helv=helv))))
pdf.save(f"{folder}/form.pdf")
open_step = {"tool": "doc_open", "args": {"path": "form.pdf"}}
json.dump([open_step], open(f"{folder}/form-open.json", "w"))
json.dump([open_step, {"tool": "form_fields", "args": {"doc": 1}}], open(f"{folder}/form-list.json", "w"))
json.dump([open_step, {"tool": "form_fill", "args": {"doc": 1, "values": {f"p{pages}": "filled"}}}],
          open(f"{folder}/form-fill.json", "w"))
PY
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
time_run() {
  local dir=$1 script=$2 i
  for ((i = 0; i < runs; i++)); do
    local start end
    start=$EPOCHREALTIME
    "$cli" run --script "$dir/$script" --root "$dir" --report >"$dir/out.json"
    end=$EPOCHREALTIME
    if ! grep -q '"ok": *true' "$dir/out.json"; then
      echo "form-edit-scale: $script failed: $(head -c 400 "$dir/out.json")" >&2
      exit 1
    fi
    awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f\n", b - a}'
  done | median
}
minus() { awk -v a="$1" -v b="$2" 'BEGIN{d = a - b; printf "%.3f", (d > 0 ? d : 0)}'; }

have_pikepdf=1
/usr/bin/python3 -c 'import pikepdf' 2>/dev/null || have_pikepdf=0

printf '%8s %8s %9s %8s' pages open_s edits_s ms/edit
if ((have_pikepdf)); then printf ' %10s %8s %8s' form_open_s list_s fill_s; fi
printf '\n'
for size in "${sizes[@]}"; do
  dir="$work/$size"
  mkdir -p "$dir"
  "$tool" generate "$dir/doc.pdf" --pages "$size" >/dev/null
  write_edit_scripts "$size" "$dir"
  opened=$(time_run "$dir" open.json)
  edited=$(time_run "$dir" edits.json)
  edit_s=$(minus "$edited" "$opened")
  printf '%8s %8s %9s %8s' "$size" "$opened" "$edit_s" "$(awk -v s="$edit_s" -v n="$edits" 'BEGIN{printf "%.1f", 1000 * s / n}')"
  if ((have_pikepdf)); then
    write_form "$size" "$dir"
    form_opened=$(time_run "$dir" form-open.json)
    listed=$(time_run "$dir" form-list.json)
    filled=$(time_run "$dir" form-fill.json)
    printf ' %10s %8s %8s' "$form_opened" "$(minus "$listed" "$form_opened")" "$(minus "$filled" "$form_opened")"
  fi
  printf '\n'
done
