# Runs checks side by side, as many at once as the machine gives cores
# (sourced by .ci/run and scripts/corpus-check, not run):
#   check [--drop REGEX] [--name NAME] COMMAND [ARG...]
#       starts the check in the background once a core is free, its output
#       kept aside; --drop leaves out the output lines that match REGEX
#       (grep -E), --name names it (the command's file name otherwise)
#   checks_done
#       waits for every check started, prints each one's output in the
#       order they were started with its time, then the checks by time, and
#       fails when one failed
# A command run without `check` runs in the foreground as before (the checks
# started earlier keep running beside it): a step that later checks read
# the results of, such as scripts/ocr-ground-truth, runs so. Every check
# makes its own temporary folders, so any two may run side by side.
# VEXA_CHECK_JOBS sets the number at once (default: the cores this process
# may run on, which taskset bounds).

checks_jobs=${VEXA_CHECK_JOBS:-$(nproc)}
checks_logs=$(mktemp -d)
checks_names=()
checks_drops=()
checks_started=$SECONDS

check() {
  local drop='' name=''
  while :; do
    case "${1:-}" in
      --drop) drop=$2; shift 2 ;;
      --name) name=$2; shift 2 ;;
      *) break ;;
    esac
  done
  if [ -z "$name" ]; then
    # The command's file name, with its subcommand when it has one.
    name=$(basename "$1")
    if [[ "${2:-}" =~ ^[a-z][a-z0-9-]*$ ]]; then name="$name $2"; fi
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$checks_jobs" ]; do wait -n || true; done
  local n=${#checks_names[@]}
  checks_names+=("$name")
  checks_drops+=("$drop")
  echo "check: started $name" >&2
  (
    set +e
    start=$SECONDS
    "$@" > "$checks_logs/$n.out" 2>&1 < /dev/null
    status=$?
    echo "$status $((SECONDS - start))" > "$checks_logs/$n.status"
    echo "check: $name finished in $((SECONDS - start)) s (status $status)" >&2
  ) &
}

checks_done() {
  wait
  local n status seconds failed=() times=()
  for n in "${!checks_names[@]}"; do
    read -r status seconds < "$checks_logs/$n.status"
    if [ "$status" = 0 ]; then
      echo "== ${checks_names[$n]} (${seconds} s)"
    else
      echo "== ${checks_names[$n]} (${seconds} s): FAILED with status $status"
    fi
    if [ -n "${checks_drops[$n]}" ]; then
      grep -v -E -e "${checks_drops[$n]}" "$checks_logs/$n.out" || true
    else
      cat "$checks_logs/$n.out"
    fi
    if [ "$status" != 0 ]; then failed+=("${checks_names[$n]}"); fi
    times+=("$seconds ${checks_names[$n]}")
  done
  echo "== ${#checks_names[@]} checks in $((SECONDS - checks_started)) s on $checks_jobs cores; the longest:"
  printf '%s\n' "${times[@]}" | sort -rn | head -n 10 | sed 's/^/   /'
  rm -rf "$checks_logs"
  checks_names=()
  checks_drops=()
  if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}" >&2
    return 1
  fi
}
