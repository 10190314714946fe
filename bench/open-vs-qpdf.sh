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
# shellcheck source=bench/common.sh
source "$here/bench/common.sh"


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
