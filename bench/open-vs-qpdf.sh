#!/usr/bin/env bash
# Opens large generated files (100,000 objects: a classic table, object
# streams with a cross-reference stream, and a table that startxref misses so
# that the index is rebuilt from object headers) with vexa-devtool open, which
# opens and loads every object, and with qpdf --check, and prints wall time
# and peak memory of each with their ratios. Both run in the same session, so
# only the ratios compare across machines.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
objects=${OBJECTS:-100000}
cmake --build "$build_dir" --target vexa-devtool >/dev/null
tool="$build_dir/tools/devtool/vexa-devtool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {  # prints "seconds kilobytes" of the best of three runs
  local best_s="" best_k=""
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || true
    read -r s k < <(tail -n 1 "$work/time")
    if [ -z "$best_s" ] || awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s; best_k=$k; fi
  done
  echo "$best_s $best_k"
}

printf '%-16s %10s %10s %10s %10s %8s %8s\n' file vexa_s qpdf_s vexa_MiB qpdf_MiB time_x mem_x
for kind in table objstm broken; do
  file="$work/$kind.pdf"
  case $kind in
    table) "$tool" generate "$file" --objects "$objects" ;;
    objstm) "$tool" generate "$file" --objects "$objects" --object-streams ;;
    broken) "$tool" generate "$file" --objects "$objects" --broken-xref ;;
  esac
  read -r vs vk < <(measure "$tool" open "$file")
  read -r qs qk < <(measure qpdf --check "$file")
  awk -v n="$kind" -v vs="$vs" -v qs="$qs" -v vk="$vk" -v qk="$qk" 'BEGIN{
    printf "%-16s %10.2f %10.2f %10.1f %10.1f %8.2f %8.2f\n", n, vs, qs, vk/1024, qk/1024,
      (qs > 0 ? vs/qs : 0), (qk > 0 ? vk/qk : 0) }'
done
