#!/usr/bin/env bash
# Times T1 (open a 65536 x 10 workbook as a template, change 1000 cells,
# write it) for the library and for Apache POI HSSF, REPS runs each, and
# prints the median WORK and wall seconds of both and their ratio.
#
#   bench/read/template_edit.sh [BUILD_DIR] [TEMPLATE]
#
# BUILD_DIR holds bench_template_edit (default: build); TEMPLATE defaults to
# the harness's LibreOffice-written W1 file.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
tpl="${2:-${LEDRIX_SHARED_DIR:-$here/../shared}/bench/data/w1_ref_lo.xls}"
reps="${REPS:-5}"
work="$(mktemp -d "${TMPDIR:-/tmp}/ledrix-t1.XXXXXX")"
trap 'rm -rf "$work"' EXIT
jcp=/usr/share/java/poi.jar:/usr/share/java/commons-collections4.jar:/usr/share/java/commons-math3.jar:/usr/share/java/commons-codec.jar
javac -encoding UTF-8 -cp "$jcp" -d "$work" "$here/bench/read/TemplateEditPoi.java"

run() {   # name command...: prints "name work wall check" per run
  local name="$1"; shift
  for _ in $(seq "$reps"); do
    rm -f "$work/out.xls"
    local t0 t1 out
    t0=$(date +%s%N)
    out="$("$@" 2>/dev/null)"
    t1=$(date +%s%N)
    echo "$name $(echo "$out" | awk '/^WORK /{print $2}') $(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.3f", (b-a)/1e9}') $(echo "$out" | grep '^CHECK ')"
  done
}
{
  run ledrix "$build/bench_template_edit" "$tpl" "$work/out.xls"
  run poi java -cp "$jcp:$work" TemplateEditPoi "$tpl" "$work/out.xls"
} > "$work/runs.txt"
cat "$work/runs.txt"
awk '
  { work[$1] = work[$1] " " $2; wall[$1] = wall[$1] " " $3 }
  function median(s,   a, n, i, j, t) { n = split(s, a, " "); for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }; return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  END {
    lw = median(work["ledrix"]); pw = median(work["poi"]); ll = median(wall["ledrix"]); pl = median(wall["poi"])
    printf "median WORK: ledrix %.3f s, POI %.3f s (POI / ledrix %.1fx)\n", lw, pw, pw / lw
    printf "median wall: ledrix %.3f s, POI %.3f s (POI / ledrix %.1fx)\n", ll, pl, pl / ll
  }' "$work/runs.txt"
