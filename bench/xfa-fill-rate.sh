#!/usr/bin/env bash
# Scripted fills of a dynamic XFA form through the tool form_fill: a
# generated form of one group of 50 rows (a qty field with an exit script,
# a price, and an amount that a JavaScript calculate script computes) and
# a FormCalc subtotal over the rows, opened with JavaScript on, then FILLS
# (20 by default) form_fill calls of one qty field each, in one `vexa-cli
# run --script`. Prints the time of the opening alone and with the fills
# (medians of REPEAT runs, default 3) and the fills per second. Not run by
# CI.
#
#   bench/xfa-fill-rate.sh [VEXA_CLI]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
if [ $# -ge 1 ]; then
  cli=$1
else
  cli="$build_dir/apps/vexa-cli/vexa-cli"
  cmake --build "$build_dir" --target vexa-cli >/dev/null
fi
fills=${FILLS:-20}
repeat=${REPEAT:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" "$fills" <<'PY'
import json
import sys

import pikepdf
from pikepdf import Array, Dictionary, String

work, fills = sys.argv[1], int(sys.argv[2])
rows = 50


def numeric(name, extra):
    return (f'<field name="{name}" w="100pt" h="14pt"><ui><numericEdit/></ui><value><decimal/></value>'
            f'{extra}</field>')


body = ('<subform name="group" layout="tb" w="540pt"><occur min="1" max="-1"/>'
        '<subform name="row" layout="lr-tb" w="540pt"><occur min="1" max="-1"/>'
        + numeric("qty", '<event activity="exit"><script contentType="application/x-javascript">'
                         'this.rawValue = this.rawValue;</script></event>')
        + numeric("price", "")
        + numeric("amount", '<calculate><script contentType="application/x-javascript">'
                            'this.parent.qty.rawValue * this.parent.price.rawValue</script></calculate>')
        + '</subform>'
        + numeric("subtotal", '<calculate><script>Sum(row[*].amount)</script></calculate>')
        + '</subform>')
template = ('<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="form1" layout="tb">'
            '<pageSet><pageArea name="Page1"><occur max="-1"/><contentArea x="36pt" y="36pt" w="540pt" h="720pt"/>'
            f'<medium short="612pt" long="792pt"/></pageArea></pageSet>{body}</subform></template>')
group = ('<group>' + ''.join(f'<row><qty>{1 + i % 7}</qty><price>{2 + i % 11}</price><amount/></row>'
                             for i in range(rows)) + '<subtotal/></group>')
data = (f'<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><form1>{group}</form1>'
        '</xfa:data></xfa:datasets>')
pdf = pikepdf.new()
pdf.add_blank_page()
packets = Array()
for name, text in [("preamble", '<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">'), ("template", template),
                   ("datasets", data), ("postamble", "</xdp:xdp>")]:
    packets.append(String(name))
    packets.append(pdf.make_stream(text.encode()))
pdf.Root.AcroForm = Dictionary(Fields=Array(), XFA=packets, DA=String("/Helv 0 Tf 0 g"))
pdf.Root.NeedsRendering = True
pdf.save(f"{work}/rows.pdf")
# The laid-out qty fields are named qty, qty_2, ..., qty_50.
opening = [{"tool": "js_enabled", "args": {"enabled": True}}, {"tool": "doc_open", "args": {"path": "rows.pdf"}}]
steps = [{"tool": "form_fill", "args": {"doc": 1, "values": {("qty" if i % rows == 0 else f"qty_{i % rows + 1}"):
                                                             str(9 + i)}}} for i in range(fills)]
json.dump(opening, open(f"{work}/open.json", "w"))
json.dump(opening + steps, open(f"{work}/fill.json", "w"))
PY

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
time_it() {
  local i start end
  for ((i = 0; i < repeat; i++)); do
    start=$EPOCHREALTIME
    "$cli" run --script "$work/$1" --root "$work" >/dev/null
    end=$EPOCHREALTIME
    echo "$end - $start" | bc
  done | median
}
opened=$(time_it open.json)
filled=$(time_it fill.json)
own=$(echo "$filled - $opened" | bc)
echo "xfa-fill-rate: open ${opened}s, open and $fills fills ${filled}s"
echo "xfa-fill-rate: the fills ${own}s, $(echo "scale=1; $fills / $own" | bc) fills/s"
