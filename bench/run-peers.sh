#!/usr/bin/env bash
# Runs the library's benchmark programs beside the open-source peers in one
# run of the shared peer harness, so the medians land in the same table.
#
#   bench/run-peers.sh [--build DIR] [--install] [--reps N] [REGEX]
#
# REGEX selects cases by id (default: the W1 and W2 write cases of xlwt,
# Spreadsheet::WriteExcel, POI and ours).  --build names the build folder
# with the bench_* programs (default: build).  --install lets the harness
# install the peers first (Debian packages and npm; slow).  The shared
# harness is copied to a fresh folder (it is read-only where it lives);
# results go to RESULTS (default: that folder's results/) and the summary is
# printed.  Cases of the library are listed in bench/extra-cases.txt; add
# yours there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
shared="${LEDRIX_SHARED_DIR:-$here/../shared}/bench"
build="$here/build"
install=()
reps="${REPS:-3}"
regex='^w[12]-(xlwt|writeexcel|poi|ledrix)$'
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift ;;
    --install) install=(--install) ;;
    --reps) reps="$2"; shift ;;
    -h|--help) sed -n 2,14p "$0"; exit 0 ;;
    *) regex="$1" ;;
  esac
  shift
done
[ -d "$shared" ] || { echo "no peer harness at $shared" >&2; exit 1; }
for p in "$build"/bench_*; do [ -x "$p" ] && break; echo "no bench_* programs in $build (build with -DLEDRIX_BENCH=ON)" >&2; exit 1; done

work="$(mktemp -d "${TMPDIR:-/tmp}/ledrix-peers.XXXXXX")"
cp -r "$shared/." "$work/"
chmod -R u+w "$work"
extra="$work/extra-cases.txt"
sed "s#{BUILD}#$build#g; s#{DATA}#$work/data#g" "$here/bench/extra-cases.txt" > "$extra"
results="${RESULTS:-$work/results}"
out="$results/run-$(date -u +%Y%m%dT%H%M%SZ)"
echo "peer harness copy: $work; results: $out" >&2
REPS="$reps" OUT="$out" EXTRA_CASES="$extra" bash "$work/run-peers.sh" "${install[@]}" --only "$regex"
