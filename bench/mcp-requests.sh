#!/usr/bin/env bash
# Requests per second of one vexa-cli MCP server process on its standard
# input and output (bench/mcp-requests.mjs): ping, tools/list and a call of
# the cheapest tool, each pipelined with WINDOW requests outstanding and
# strictly one at a time, so the second shows the round trip through the
# pipes and the first what the server alone can answer.
#
#   bench/mcp-requests.sh [VEXA_CLI]
#
# VEXA_CLI defaults to the build's vexa-cli, which is built first. The
# counts are PINGS, LISTS and CALLS pipelined, SERIAL_PINGS, SERIAL_LISTS
# and SERIAL_CALLS one at a time. Only the ratios between the rows compare
# across machines.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VEXA_BUILD_DIR:-"$here/build/release"}
if [ $# -ge 1 ]; then
  binary=$1
else
  binary="$build_dir/apps/vexa-cli/vexa-cli"
  cmake --build "$build_dir" --target vexa-cli >/dev/null
fi
node "$here/bench/mcp-requests.mjs" "$binary" \
  --pings "${PINGS:-20000}" --lists "${LISTS:-500}" --calls "${CALLS:-20000}" --window "${WINDOW:-64}" \
  --serial-pings "${SERIAL_PINGS:-5000}" --serial-lists "${SERIAL_LISTS:-200}" \
  --serial-calls "${SERIAL_CALLS:-5000}"
