#!/usr/bin/env bash
# Output size and time of the optimiser beside two peers, on the generated
# inputs of scripts/optimize_samples.py (scans in colour, grey and
# black-and-white at 300 and 600 dpi, a JPEG scan, a duplicated image, LZW
# streams, thumbnails) and on every unencrypted file of the corpus:
#
#   vexa   doc_optimize with the standard preset, through vexa-cli run
#          (the time includes starting the program and opening the file)
#   qpdf   qpdf --recompress-flate --compression-level=9 --object-streams=generate
#   gs     gs -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook (a measuring peer only)
#
# and prints a table: bytes of the input and of each output, each output's
# size as a share of the input, and the wall time of each run (best of
# RUNS, default 3). A peer that fails on a file shows "-". Not run by CI.
#
#   bench/optimize-vs-peers.sh [CORPUS]   (default ../shared/corpus)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
corpus=${1:-"$here/../shared/corpus"}
runs=${RUNS:-3}
cmake --build "$build_dir" --target vexa-cli >/dev/null
vexa="$build_dir/apps/vexa-cli/vexa-cli"
python=/usr/bin/python3  # pikepdf is installed for the system's Python
for tool in qpdf gs; do
  command -v "$tool" >/dev/null 2>&1 || { echo "optimize-vs-peers: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

inputs=()
while IFS= read -r f; do inputs+=("$f"); done < <("$python" "$here/scripts/optimize_samples.py" "$work/generated")
if [ -f "$corpus/sample-files/files.json" ]; then
  while IFS= read -r f; do inputs+=("$f"); done < <("$python" - "$corpus/sample-files" <<'EOF'
import json, os, sys
folder = sys.argv[1]
for entry in json.load(open(os.path.join(folder, "files.json")))["data"]:
    path = os.path.join(folder, entry["path"])
    if not entry.get("encrypted") and os.path.exists(path):
        print(path)
EOF
  )
fi

# best_time OUTPUT COMMAND...: the least wall time in seconds of `runs`
# runs, or "-" when the command fails or writes no OUTPUT.
best_time() {
  local output=$1 best="" start end r
  shift
  for ((r = 0; r < runs; r++)); do
    rm -f "$output"
    start=$EPOCHREALTIME
    if ! "$@" >/dev/null 2>&1 || [ ! -s "$output" ]; then
      echo "-"
      return
    fi
    end=$EPOCHREALTIME
    best=$(awk -v b="$best" -v s="$start" -v e="$end" 'BEGIN{t = e - s; printf "%.3f", (b == "" || t < b) ? t : b}')
  done
  echo "$best"
}
# qpdf exits 3 when it warns, having written the file.
qpdf_peer() { qpdf "$@" || [ $? -eq 3 ]; }
# The size of an output, "-" when there is none, marked "!" when qpdf does
# not count the input's pages in it (the peers' outputs are not otherwise
# checked; scripts/optimize-oracle-check and optimize-corpus-check check
# vexa's).
size_of() {
  if [ ! -s "$1" ]; then
    echo "-"
  elif [ "$(qpdf --show-npages "$1" 2>/dev/null || true)" != "$pages" ]; then
    echo "$(stat -c %s "$1")!"
  else
    stat -c %s "$1"
  fi
}

table="$work/table.tsv"
: >"$table"
for input in "${inputs[@]}"; do
  name=$(basename "$input")
  dir="$work/run"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$input" "$dir/in.pdf"
  pages=$(qpdf --show-npages "$dir/in.pdf" 2>/dev/null || true)
  printf '%s' '[{"tool":"doc_open","args":{"path":"in.pdf"}},' \
    '{"tool":"doc_optimize","args":{"doc":1,"path":"vexa.pdf","preset":"standard"}}]' >"$dir/steps.json"
  t_vexa=$(best_time "$dir/vexa.pdf" "$vexa" run --script "$dir/steps.json" --root "$dir")
  t_qpdf=$(best_time "$dir/qpdf.pdf" qpdf_peer --recompress-flate --compression-level=9 \
    --object-streams=generate "$dir/in.pdf" "$dir/qpdf.pdf")
  t_gs=$(best_time "$dir/gs.pdf" gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook \
    -sOutputFile="$dir/gs.pdf" "$dir/in.pdf")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$(size_of "$dir/in.pdf")" \
    "$(size_of "$dir/vexa.pdf")" "$t_vexa" "$(size_of "$dir/qpdf.pdf")" "$t_qpdf" \
    "$(size_of "$dir/gs.pdf")" "$t_gs" >>"$table"
done

echo "doc_optimize (standard) beside qpdf and Ghostscript /ebook; sizes in bytes (share of the input)," \
  "best of $runs runs"
"$python" - "$table" <<'EOF'
import sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
def share(size, base):
    if size == "-":
        return f"{'-':>19}"
    mark = "!" if size.endswith("!") else " "
    size = int(size.rstrip("!"))
    return f"{size:>9}{mark}({size / int(base):6.1%})"
print(f"{'input':40} {'bytes':>10}  {'vexa':>19} {'s':>6}  {'qpdf':>19} {'s':>6}  {'gs /ebook':>19} {'s':>6}")
totals = {"in": 0, "vexa": 0, "qpdf": 0, "gs": 0}
seconds = {"vexa": 0.0, "qpdf": 0.0, "gs": 0.0}
complete = 0
for name, size, vexa, tv, qpdf, tq, gs, tg in rows:
    print(f"{name[:40]:40} {int(size):>10}  {share(vexa, size)} {tv:>6}  {share(qpdf, size)} {tq:>6}  "
          f"{share(gs, size)} {tg:>6}")
    if "-" not in (vexa, qpdf, gs):
        complete += 1
        for key, value in (("in", size), ("vexa", vexa), ("qpdf", qpdf), ("gs", gs)):
            totals[key] += int(value.rstrip("!"))
        for key, value in (("vexa", tv), ("qpdf", tq), ("gs", tg)):
            seconds[key] += float(value)
if complete:
    base = totals["in"]
    print(f"{'total of ' + str(complete) + ' files all three wrote':40} {base:>10}  "
          f"{share(str(totals['vexa']), base)} {seconds['vexa']:6.2f}  {share(str(totals['qpdf']), base)} "
          f"{seconds['qpdf']:6.2f}  {share(str(totals['gs']), base)} {seconds['gs']:6.2f}")
print("! marks an output in which qpdf does not count the input's pages")
EOF
