#!/usr/bin/env bash
# How an edit with its incremental save grows with the document, through
# one `vexa-cli run --script` each: page_rotate of page 1 and form_fill of
# the last page's field, each followed by doc_save with "full": false, on
# generated files of 10 and 10,000 pages (vexa-devtool generate; the form
# is one text field a page, written with pikepdf under /usr/bin/python3),
# open included; then the same session going on to 20 more such edits and
# saves, whose cost over the single one is the cost of each further save.
# Prints the medians of interleaved rounds and the median of the rounds'
# ratios of 10,000 pages to 10.
#
#   bench/save-scale.sh
#
# RUNS (5) sets the rounds; MORE (20) the further saves.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
runs=${RUNS:-5}
more=${MORE:-20}
cmake --build "$build_dir" --target vexa-cli vexa-devtool >/dev/null
vexa="$build_dir/apps/vexa-cli/vexa-cli"
tool="$build_dir/tools/devtool/vexa-devtool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for n in 10 10000; do
  "$tool" generate "$work/doc-$n.pdf" --pages "$n" --objects $((2 * n + 3))
  /usr/bin/python3 - "$work/doc-$n.pdf" "$work/form-$n.pdf" <<'PY'
import sys
import pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.open(sys.argv[1])
fields = []
for i, page in enumerate(pdf.pages):
    ref = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String(f"p{i + 1}"),
                                       Rect=Array([72, 700, 272, 724]), P=page.obj, DA=String("/Helv 10 Tf 0 g")))
    page.obj.Annots = Array([ref])
    fields.append(ref)
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array(fields), DA=String("/Helv 10 Tf 0 g"),
                                                 DR=Dictionary(Font=Dictionary(Helv=helv))))
pdf.save(sys.argv[2])
PY
  /usr/bin/python3 - "$work" "$n" "$more" <<'PY'
import json, sys
work, n, more = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
save = {"tool": "doc_save", "args": {"doc": 1, "full": False}}
def rotate(k):
    return {"tool": "page_rotate", "args": {"doc": 1, "pages": [1], "degrees": 90}}
def fill(k):
    return {"tool": "form_fill", "args": {"doc": 1, "values": {f"p{n}": f"value {k}"}}}
for name, source, edit in (("rotate", "doc", rotate), ("fill", "form", fill)):
    opened = {"tool": "doc_open", "args": {"path": f"{source}-{n}-copy.pdf"}}
    json.dump([opened, edit(0), save], open(f"{work}/{name}-{n}.json", "w"))
    steps = [opened]
    for k in range(more + 1):
        steps += [edit(k), save]
    json.dump(steps, open(f"{work}/{name}-more-{n}.json", "w"))
PY
done

# Each run saves into a fresh copy of the file.
commands=()
for script in rotate fill rotate-more fill-more; do
  for n in 10 10000; do
    source=doc
    case $script in fill*) source=form ;; esac
    cat >"$work/$script-$n.sh" <<SH
#!/bin/sh
cp "$work/$source-$n.pdf" "$work/$source-$n-copy.pdf"
exec "$vexa" run --script "$work/$script-$n.json" --root "$work"
SH
    chmod +x "$work/$script-$n.sh"
    commands+=("$work/$script-$n.sh")
  done
done
# Interleaved rounds: each round runs every command once, in turn (the
# order reversed every other round), after one round left out as a
# warm-up, so that a slow minute of a shared machine falls on all of them.
# The processor time of a run is its user + system time, the copy in its
# script included.
python3 - "$runs" "$more" "${commands[@]}" <<'PY'
import os, statistics, subprocess, sys
rounds, more, commands = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
def cpu(command):
    child = subprocess.Popen([command], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        sys.exit(f"{command} failed")
    return usage.ru_utime + usage.ru_stime
times = [[] for _ in commands]
for r in range(rounds + 1):
    order = list(range(len(commands)))
    if r % 2:
        order.reverse()
    for i in order:
        t = cpu(commands[i])
        if r > 0:
            times[i].append(t)
median = statistics.median
print(f"generated files of 10 and 10,000 pages; medians of {rounds} interleaved rounds, user + system time, open included")
for i, name in enumerate(("rotate + save", "fill + save")):
    small, big = times[2 * i], times[2 * i + 1]
    ratio = median(b / s for s, b in zip(small, big))
    print(f"{name:14} 10 pages {median(small) * 1000:8.1f} ms, 10,000 pages {median(big) * 1000:8.1f} ms, ratio {ratio:6.2f}")
for i, name in enumerate(("rotate + save", "fill + save")):
    small = median((m - s) / more for s, m in zip(times[2 * i], times[4 + 2 * i]))
    big = median((m - s) / more for s, m in zip(times[2 * i + 1], times[5 + 2 * i]))
    print(f"each further {name:14} 10 pages {small * 1000:7.1f} ms, 10,000 pages {big * 1000:7.1f} ms")
PY
