#!/usr/bin/env bash
# Times what scripts run once per page or per file, beside the tools they
# replace, with hyperfine in one run, and prints the ratios (vexa / peer:
# below 1 means vexa is faster):
#
#   render --page N to PNG and to PAM   beside  mutool draw -r DPI -o x.png|x.pam FILE N
#   text --page N                       beside  pdftotext -f N -l N FILE -
#   info                                beside  qpdf --show-npages FILE
#
# on a book of 300+ pages (the corpus's four-page pdfLaTeX file concatenated
# 88 times, or generated text pages without the corpus) and on a generated
# document of 10,000 pages (its middle page, and its first page for render
# to PNG and text), with the wall time, its ratio and the ratio of the
# processor time (user + system); then the sizes of the PNG files of the same page,
# and every page of the book rendered on one thread (vexa-devtool
# render-bench) beside mutool draw without output.
#
#   bench/one-page-vs-peers.sh [BOOK.pdf]
#
# DPI (150), PAGE (5), RUNS (10) and BIG_PAGES (10000) can be set.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
dpi=${DPI:-150}
page=${PAGE:-5}
runs=${RUNS:-10}
big_pages=${BIG_PAGES:-10000}
copies=${COPIES:-88}
repeat=1
cmake --build "$build_dir" --target vexa-cli >/dev/null
vexa="$build_dir/apps/vexa-cli/vexa-cli"
# shellcheck source=bench/common.sh
source "$here/bench/common.sh"
pick_document 352 "$@"
book=$doc
book_pages=$pages
big="$work/big.pdf"
"$tool" generate "$big" --pages "$big_pages" --objects $((2 * big_pages + 3))
big_page=$((big_pages / 2))

# One hyperfine run holds every command, so that all of them meet the same
# machine; pairs are (vexa, peer) in order.
names=()
commands=()
pair() {  # name vexa-command peer-command
  names+=("$1")
  commands+=("$2" "$3")
}
for which in book big big1; do
  case $which in
    book) f=$book n=$page ;;
    big) f=$big n=$big_page ;;
    big1) f=$big n=1 ;;
  esac
  if [ "$which" = big1 ]; then
    # The first page, whose reading is all fixed cost: no page before it.
    pair "big: render page 1 to PNG" "$vexa render $f --page 1 --dpi $dpi --out $work/v.png" \
      "mutool draw -q -r $dpi -o $work/m.png $f 1"
    pair "big: text of page 1" "$vexa text $f --page 1" "pdftotext -q -f 1 -l 1 $f -"
    continue
  fi
  pair "$which: render page $n to PNG" "$vexa render $f --page $n --dpi $dpi --out $work/v.png" \
    "mutool draw -q -r $dpi -o $work/m.png $f $n"
  pair "$which: render page $n to PAM" "$vexa render $f --page $n --dpi $dpi --out $work/v.pam" \
    "mutool draw -q -r $dpi -o $work/m.pam $f $n"
  pair "$which: text of page $n" "$vexa text $f --page $n" "pdftotext -q -f $n -l $n $f -"
  pair "$which: info / page count" "$vexa info $f" "qpdf --show-npages $f"
done
hyperfine -N -w 2 -r "$runs" --export-json "$work/times.json" "${commands[@]}" >/dev/null 2>&1

echo "book: $what, $book_pages pages; big: generated, $big_pages pages; $dpi dpi, mean of $runs runs"
python3 - "$work/times.json" "${names[@]}" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
names = sys.argv[2:]
print(f"{'what':42} {'vexa ms':>9} {'peer ms':>9} {'ratio':>7} {'cpu ratio':>9}")
for i, name in enumerate(names):
    ours, peer = results[2 * i], results[2 * i + 1]
    cpu = lambda r: r["user"] + r["system"]  # noqa: E731
    print(f"{name:42} {ours['mean'] * 1000:9.1f} {peer['mean'] * 1000:9.1f} {ours['mean'] / peer['mean']:7.2f}"
          f" {cpu(ours) / cpu(peer):9.2f}")
EOF

# The PNG files of the last runs on the book's page: same page, same dpi.
"$vexa" render "$book" --page "$page" --dpi "$dpi" --out "$work/v.png" 2>/dev/null
mutool draw -q -r "$dpi" -o "$work/m.png" "$book" "$page" 2>/dev/null
ours_png=$(stat -c %s "$work/v.png")
peer_png=$(stat -c %s "$work/m.png")
echo "PNG of book page $page: vexa $ours_png bytes, mutool $peer_png bytes, ratio $(ratio "$ours_png" "$peer_png")"

# Every page on one thread. render-bench also runs its pool afterwards; only
# its one-thread figure is read.
doc=$book
pages=$book_pages
"$tool" render-bench "$book" --dpi "$dpi" --repeat 1 --workers 1 >"$work/ours.txt"
ours_rate=$(sed -n 's/^one thread: \([0-9.]*\) pages\/s.*/\1/p' "$work/ours.txt")
repeat=3
peer_rate=$(rate "$(mean_time mutool draw -q -r "$dpi" "$book")")
echo "every page, one thread: vexa $ours_rate pages/s, mutool (no output) $peer_rate pages/s," \
  "ratio $(ratio "$ours_rate" "$peer_rate") (above 1 means vexa is faster)"
