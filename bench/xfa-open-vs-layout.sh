#!/usr/bin/env bash
# Opening a large XFA form beside laying it out and saving it: a generated
# form of FIELDS fields (50,000 by default) in repeated row subforms of 25
# that flow left to right (text, numeric, date, check box and choice list
# fields with captions, borders, fonts, margins, a calculate script on
# every numeric field and an exit script on every field, about 120 pages),
# with a datasets packet holding a value for every field. Times
#
#   open     doc_open of the form through `vexa-cli run --script`: the
#            first layout, the fields drawn, the document saved and read
#            again, and what the session reads at opening
#   layout   `vexa-devtool xfa-layout IN OUT`: the layout written into the
#            document and a full save, the part of the opening no opening
#            can skip
#
# each the median of RUNS (default 3) wall times, and prints their ratio.
# Not run by CI.
#
#   bench/xfa-open-vs-layout.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
cmake --build "$build_dir" --target vexa-cli vexa-devtool >/dev/null
cli="$build_dir/apps/vexa-cli/vexa-cli"
tool="$build_dir/tools/devtool/vexa-devtool"
fields=${FIELDS:-50000}
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work/form.pdf" "$fields" <<'PY'
import sys

import pikepdf
from pikepdf import Array, Dictionary, String

out, count = sys.argv[1], int(sys.argv[2])
per_row = 25


def field(i):
    kind, name, extra = i % 5, f"f{i % per_row}", ""
    if kind == 0:
        ui = '<textEdit multiLine="0"><border><edge stroke="lowered"/></border><margin/></textEdit>'
        value = '<text maxChars="40"/>'
    elif kind == 1:
        ui = '<numericEdit hScrollPolicy="off"><border><edge/><edge thickness="1pt"/></border></numericEdit>'
        value = '<decimal fracDigits="2"/>'
        extra = ('<format><picture>num{z,zz9.99}</picture></format><calculate><script '
                 'contentType="application/x-javascript">this.rawValue = 1 + 2;</script></calculate>')
    elif kind == 2:
        ui = ('<dateTimeEdit><picture>date{YYYY-MM-DD}</picture><border><edge/><corner radius="2pt"/></border>'
              '</dateTimeEdit>')
        value = '<date/>'
        extra = '<bind match="global"><picture>date{YYYYMMDD}</picture></bind>'
    elif kind == 3:
        ui = '<checkButton shape="round" size="10pt"><border><edge/></border></checkButton>'
        value = '<integer>0</integer>'
        extra = '<items><integer>1</integer><integer>0</integer></items>'
    else:
        ui = '<choiceList open="onEntry" textEntry="1"><border><edge/></border></choiceList>'
        value = '<text/>'
        extra = ('<items><text>Alpha</text><text>Beta</text><text>Gamma</text></items>'
                 '<items save="1" presence="hidden"><text>a</text><text>b</text><text>c</text></items>')
    return (f'<field name="{name}" w="0.75in" h="0.2in"><ui>{ui}</ui>'
            '<font typeface="Myriad Pro" size="10pt"/>'
            '<margin topInset="1mm" bottomInset="1mm" leftInset="1mm" rightInset="1mm"/><para vAlign="middle"/>'
            '<caption reserve="0.3in"><font typeface="Myriad Pro" weight="bold"/><para vAlign="middle"/>'
            f'<value><text>Field {i}</text></value></caption><value>{value}</value>{extra}'
            '<event activity="exit"><script contentType="application/x-javascript">app.alert(this.rawValue);'
            f'</script></event><assist><toolTip>Enter field {i}</toolTip></assist></field>\n')


template = ['<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/">\n'
            '<subform name="form1" layout="tb" locale="en_US">\n<pageSet><pageArea name="Page1">'
            '<contentArea x="0.25in" y="0.25in" w="8in" h="10.5in"/><medium stock="letter" short="8.5in" long="11in"/>'
            '<draw name="footer" y="10.6in" w="2in" h="0.3in"><value><text>Page</text></value></draw>'
            '</pageArea></pageSet>\n']
data = ['<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/">\n<xfa:data>\n<form1>\n']
for i in range(count):
    if i % per_row == 0:
        if i:
            template.append('</subform>\n')
            data.append('</row>\n')
        template.append('<subform name="row" layout="lr-tb" w="8in"><occur min="0" max="-1"/>\n')
        data.append('<row>')
    template.append(field(i))
    data.append(f'<f{i % per_row}>value {i}</f{i % per_row}>')
template.append('</subform>\n</subform>\n</template>\n')
data.append('</row>\n</form1>\n</xfa:data>\n</xfa:datasets>\n')

pdf = pikepdf.new()
packets = Array()
for name, text in [("preamble", "<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'>"), ("template", "".join(template)),
                   ("datasets", "".join(data)), ("postamble", "</xdp:xdp>")]:
    packets.append(String(name))
    packets.append(pdf.make_stream(text.encode()))
pdf.Root.AcroForm = Dictionary(Fields=Array(), XFA=packets)
pdf.Root.NeedsRendering = True
pdf.save(out)
PY
echo '[{"tool": "doc_open", "args": {"path": "form.pdf"}}]' >"$work/open.json"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
time_it() {
  local i start end
  for ((i = 0; i < runs; i++)); do
    start=$EPOCHREALTIME
    "$@" >/dev/null
    end=$EPOCHREALTIME
    echo "$end - $start" | bc
  done | median
}
opened=$(time_it "$cli" run --script "$work/open.json" --root "$work")
laid=$(time_it "$tool" xfa-layout "$work/form.pdf" "$work/laid.pdf")
echo "xfa-open-vs-layout: $fields fields: open ${opened}s, layout and save ${laid}s"
echo "xfa-open-vs-layout: open / layout $(echo "scale=2; $opened / $laid" | bc)"
