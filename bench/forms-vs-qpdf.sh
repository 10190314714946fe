#!/usr/bin/env bash
# Draws the appearances of a generated form of 10,000 fields (FIELDS=...),
# ten to a page, laid out as bench_forms.cpp lays out its form: text boxes,
# check boxes, combo boxes and list boxes in turn, each a merged field and
# widget with its value set and no appearance stream, and NeedAppearances
# set so that both programs draw every text and choice field. Then times,
# with hyperfine, `vexa-cli render FILE --page 1 --dpi 72` (which draws the
# missing field appearances of the whole form into a display copy before it
# renders) against `qpdf --generate-appearances FILE OUT` (with
# --warning-exit-0), and prints each program's median and the ratio of the
# medians. Only the ratio compares across machines. The file is written
# with pikepdf under /usr/bin/python3.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
fields=${FIELDS:-10000}
runs=${RUNS:-10}
cmake --build "$build_dir" --target vexa-cli >/dev/null
cli="$build_dir/apps/vexa-cli/vexa-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
form="$work/form.pdf"

/usr/bin/python3 - "$form" "$fields" <<'EOF'
import sys
import pikepdf
from pikepdf import Array, Dictionary, Name, String

path, count = sys.argv[1], int(sys.argv[2])
per_page = 10
pdf = pikepdf.new()
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                    Encoding=Name.WinAnsiEncoding))
fields = Array()
for p in range((count + per_page - 1) // per_page):
    pdf.add_blank_page(page_size=(612, 792))
    page = pdf.pages[-1].obj
    annots = Array()
    for slot in range(per_page):
        i = p * per_page + slot
        if i >= count:
            break
        top = 740 - 70 * slot
        d = Dictionary(Type=Name.Annot, Subtype=Name.Widget, P=page, F=4, MK=Dictionary(BC=Array([0])))
        kind = i % 4
        if kind == 0:
            d.FT, d.T, d.V = Name.Tx, String(f"text{i}"), String(f"Value of field {i}")
            d.DA, d.Rect = String("/Helv 10 Tf 0 g"), Array([72, top - 20, 300, top])
        elif kind == 1:
            state = Name.Yes if (i // 4) % 2 == 0 else Name.Off
            d.FT, d.T, d.V, d.AS = Name.Btn, String(f"check{i}"), state, state
            d.Rect = Array([72, top - 14, 86, top])
            d.MK.CA = String("4")
        else:
            d.FT, d.T = Name.Ch, String(f"choice{i}")
            if kind == 2:
                d.Ff = 1 << 17  # a combo box
            d.Opt = Array([String(s) for s in ("North", "East", "South", "West")])
            d.V, d.DA = String("East"), String("/Helv 9 Tf 0 g")
            d.Rect = Array([72, top - 20, 240, top] if kind == 2 else [72, top - 56, 240, top])
        widget = pdf.make_indirect(d)
        annots.append(widget)
        fields.append(widget)
    page.Annots = annots
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(
    Fields=fields, DA=String("/Helv 0 Tf 0 g"), NeedAppearances=True,
    DR=Dictionary(Font=Dictionary(Helv=helv))))
pdf.save(path)
EOF
qpdf --check "$form" >/dev/null

# Both programs once outside the timing, to see that each works on the
# file. qpdf warns about each check box, which it cannot set without an
# appearance to choose from; it still exits 0 through --warning-exit-0.
"$cli" render "$form" --page 1 --dpi 72 --out "$work/page.png" >/dev/null 2>&1
qpdf --warning-exit-0 --generate-appearances "$form" "$work/qpdf.pdf" 2>/dev/null
qpdf --check "$work/qpdf.pdf" >/dev/null

hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/times.json" \
  -n vexa "$cli render $form --page 1 --dpi 72 --out $work/page.png" \
  -n qpdf "qpdf --warning-exit-0 --generate-appearances $form $work/qpdf.pdf" >/dev/null
/usr/bin/python3 - "$work/times.json" "$fields" <<'EOF'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
fields = int(sys.argv[2])
vexa, qpdf = results["vexa"]["median"], results["qpdf"]["median"]
print(f"{'draw missing appearances':28} {'vexa_s':>8} {'qpdf_s':>8} {'vexa/qpdf':>10}")
print(f"{f'{fields} fields':28} {vexa:8.3f} {qpdf:8.3f} {vexa / qpdf:10.2f}")
EOF
