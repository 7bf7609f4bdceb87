#!/usr/bin/env bash
# The main job on the project's own sample: installs what is missing, builds
# the command line, writes a small Access (Jet 4) database with the engine's
# own database layer plus a damaged copy of it, shows what the damaged file
# still holds and repairs it.
set -euo pipefail
cd "$(dirname "$0")/.."
# The demo itself needs only the build tools; a failed optional install
# (for example the test-only Node.js packages) does not stop it.
bash tools/setup.sh || echo "demo: set-up incomplete, going on with what is installed" >&2

build=${BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target jetmend-cli make-sample

demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
"$build/tools/make-sample" "$demo/sample.mdb" --damaged "$demo/damaged.mdb"

echo
echo "== What the damaged file still holds (jetmend-cli --inspect)"
"$build/cli/jetmend-cli" --inspect "$demo/damaged.mdb" --json "$demo/damaged-inspect.json"

echo
echo "== Repair (jetmend-cli)"
status=0
"$build/cli/jetmend-cli" "$demo/damaged.mdb" -o "$demo/repaired.mdb" \
  --log "$demo/repair.log" --report-json "$demo/repair-report.json" || status=$?
echo
echo "Repair log: $demo/repair.log"
echo "Report:     $demo/repair-report.json"
if command -v mdb-tables >/dev/null && [ -f "$demo/repaired.mdb" ]; then
  echo
  echo "== The repaired database as mdbtools reads it"
  mdb-tables -1 "$demo/repaired.mdb" | while IFS= read -r table; do
    echo "$table: $(mdb-export "$demo/repaired.mdb" "$table" | tail -n +2 | wc -l) rows"
  done
fi
exit $status
