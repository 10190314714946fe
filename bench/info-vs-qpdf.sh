#!/usr/bin/env bash
# Times `vexa-cli info` beside `qpdf --show-npages` on a large file written
# twice by qpdf: once with object streams and a cross-reference stream, once
# with a classic cross-reference table. The file is COPIES (30) copies of the
# given PDF (best one of a few hundred pages), each made through a link of
# its own so that every copy keeps objects of its own, joined by qpdf.
#
# The two commands run in turn, PAIRS (15) times each, both pinned to the
# processor CPU (0). Each run's processor time is its user + system time as
# the system accounts it for the finished child, and its peak memory the
# child's largest resident set. The script prints, for each file, the
# medians of both and the median of the pairs' ratios (vexa / qpdf: below 1
# means vexa costs less).
#
#   bench/info-vs-qpdf.sh FILE
#
# COPIES, PAIRS and CPU can be set; VEXA_BUILD_DIR names the build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
copies=${COPIES:-30}
pairs=${PAIRS:-15}
cpu=${CPU:-0}
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: bench/info-vs-qpdf.sh FILE (a PDF of a few hundred pages)" >&2
  exit 2
fi
source_pdf=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
cmake --build "$build_dir" --target vexa-cli >/dev/null
vexa="$build_dir/apps/vexa-cli/vexa-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/big-files.sh
. "$here/bench/big-files.sh"
make_big_files "$source_pdf" "$copies" "$work"

echo "$(basename "$source_pdf") x$copies: $(qpdf --show-npages "$work/big-objstm.pdf") pages;" \
  "$pairs pairs pinned to processor $cpu"
python3 - "$pairs" "$cpu" "$vexa" "$work/big-objstm.pdf" "$work/big-classic.pdf" <<'EOF'
import os, statistics, subprocess, sys

pairs, cpu, vexa = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]

def run(command):
    """Processor seconds (user + system) and peak MiB of one run."""
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             preexec_fn=lambda: os.sched_setaffinity(0, {cpu}))
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        sys.exit(f"{command[0]} failed")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024

print(f"{'file':12} {'vexa ms':>8} {'qpdf ms':>8} {'cpu x':>7} {'vexa MiB':>9} {'qpdf MiB':>9} {'mem x':>6}")
for path in sys.argv[4:]:
    ours, peer = [vexa, "info", path], ["qpdf", "--show-npages", path]
    run(ours), run(peer)  # one warm-up run each
    times, memory = [], []
    for _ in range(pairs):
        times.append((run(ours), run(peer)))
    a = statistics.median(t[0][0] for t in times)
    b = statistics.median(t[1][0] for t in times)
    ratio = statistics.median(t[0][0] / t[1][0] for t in times)
    am = statistics.median(t[0][1] for t in times)
    bm = statistics.median(t[1][1] for t in times)
    name = os.path.basename(path)[:-4]
    print(f"{name:12} {a * 1000:8.1f} {b * 1000:8.1f} {ratio:7.2f} {am:9.1f} {bm:9.1f} {am / bm:6.2f}")
EOF
