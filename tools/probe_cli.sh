#!/usr/bin/env bash
# Tries both command lines against bad inputs, file-name collisions, signals,
# full disks and candidate floods, and prints one line per case:
#   PASS|FAIL  <case>  [what was seen]
# Usage: tools/probe_cli.sh [BUILD_DIR] [CORPUS_DIR]     (exit status 1 when a case fails)
set -u
BUILD=$(cd "${1:-build}" && pwd)
CORPUS=${2:-${JM_CORPUS_DIR:-/work/shared/corpus}}
JET=$BUILD/cli/jetmend-cli
DBF=$BUILD/cli/dbfmend/dbfmend-cli
GOOD_MDB=$CORPUS/jet4/queryTestV2003.mdb
GOOD_DBF=$CORPUS/dbf/infused-dbase_30.dbf
GOOD_FPT=$CORPUS/dbf/infused-dbase_30.fpt
for f in "$JET" "$DBF" "$GOOD_MDB" "$GOOD_DBF" "$GOOD_FPT"; do
  [ -e "$f" ] || { echo "missing $f"; exit 2; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/probe-cli.XXXXXX")
trap 'chmod -R u+w "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT
export TMPDIR=$WORK/tmp
mkdir -p "$TMPDIR"
failures=0

report() {  # report NAME CONDITION-RESULT DETAIL
  if [ "$2" = 0 ]; then echo "PASS  $1"; else echo "FAIL  $1  $3"; failures=$((failures + 1)); fi
}
sum() { md5sum "$@" 2>/dev/null | cut -c1-32 | tr -d '\n'; }
# Temporary files of a run: hidden ones under construction and catalogue copies.
leftovers() { find "$@" -maxdepth 1 \( -name '.*.??????' -o -name 'AOR*' \) -type f 2>/dev/null | wc -l; }

fresh() {  # a new case folder with the sources in it
  D=$WORK/$1
  mkdir -p "$D"
  cp "$GOOD_MDB" "$D/s.mdb"
  cp "$GOOD_DBF" "$D/t.dbf"
  cp "$GOOD_FPT" "$D/t.fpt"
  chmod u+w "$D"/*
  SRC_SUM=$(sum "$D/s.mdb" "$D/t.dbf" "$D/t.fpt")
}
sources_kept() { [ "$(sum "$D/s.mdb" "$D/t.dbf" "$D/t.fpt")" = "$SRC_SUM" ]; }

# --- 1. collisions: exit 2, every source byte for byte as before ---------------
collide() {  # collide NAME PROGRAM ARGS...
  local name=$1; shift
  fresh "collide-$name"
  (cd "$D" && "$@" >/dev/null 2>"$D/err"); local rc=$?
  local ok=1
  [ $rc = 2 ] && sources_kept && ok=0
  report "collision: $name" $ok "exit $rc; $(head -c 200 "$D/err")"
}
collide jet-output-is-source        "$JET" s.mdb -o s.mdb
collide jet-output-hardlink-source  sh -c 'ln s.mdb h.mdb && exec "$0" s.mdb -o h.mdb' "$JET"
collide jet-log-symlink-source      sh -c 'ln -s s.mdb l.txt && exec "$0" s.mdb -o o.mdb --log l.txt' "$JET"
collide jet-log-is-output           "$JET" s.mdb -o o.mdb --log o.mdb
collide jet-json-is-output          "$JET" s.mdb -o o.mdb --report-json ./o.mdb
collide jet-json-is-log             "$JET" s.mdb -o o.mdb --log r.txt --report-json r.txt
collide dbf-log-is-memo             "$DBF" t.dbf -o o.dbf --log t.fpt
collide dbf-output-is-memo          "$DBF" t.dbf -o t.fpt
collide dbf-output-memo-is-memo     sh -c 'mkdir x && ln t.fpt x/o.fpt && exec "$0" t.dbf -o x/o.dbf' "$DBF"
collide dbf-log-hardlink-memo       sh -c 'ln t.fpt m.txt && exec "$0" t.dbf -o o.dbf --log m.txt' "$DBF"
collide dbf-log-is-output           "$DBF" t.dbf -o o.dbf --log o.dbf
collide dbf-quiet-output-is-memo    "$DBF" -q t.dbf -o t.fpt

# --- 2. an existing output is replaced only by one that holds something ----------
fresh keep-output
head -c 300000 /dev/zero >"$D/zeros.mdb"
head -c 3000 /dev/zero >"$D/zeros.dbf"
"$JET" -q "$D/s.mdb" -o "$D/o.mdb" && "$DBF" -q "$D/t.dbf" -o "$D/o.dbf"
before=$(sum "$D/o.mdb" "$D/o.dbf" "$D/o.fpt")
"$JET" -q "$D/zeros.mdb" -o "$D/o.mdb" 2>/dev/null; rc1=$?
"$DBF" -q "$D/zeros.dbf" -o "$D/o.dbf" 2>/dev/null; rc2=$?
[ $rc1 = 1 ] && [ $rc2 = 1 ] && [ "$(sum "$D/o.mdb" "$D/o.dbf" "$D/o.fpt")" = "$before" ] && [ "$(leftovers "$D" "$TMPDIR")" = 0 ]
report "nothing recovered keeps the old output (both)" $? "exits $rc1/$rc2"

# --- 7/10. file-system errors in plain words, also with -q ---------------------------
plain() {  # plain NAME EXPECTED-TEXT PROGRAM ARGS...
  local name=$1 text=$2; shift 2
  fresh "plain-$name"
  (cd "$D" && "$@" >"$D/out" 2>"$D/err"); local rc=$?
  local ok=1
  [ $rc = 1 ] && grep -q -- "$text" "$D/err" && ! grep -qi "DAO\|install" "$D/err" "$D/out" && sources_kept && [ "$(leftovers "$D" "$TMPDIR")" = 0 ] && ok=0
  report "plain error: $name" $ok "exit $rc; $(grep -v '^progress' "$D/err" | head -c 300)"
}
mkdir -p "$WORK/afolder"
plain jet-missing-folder   "does not exist"   "$JET" s.mdb -o nodir/o.mdb
plain jet-output-folder    "is a folder"      "$JET" s.mdb -o "$WORK/afolder"
plain dbf-missing-folder-q "does not exist"   "$DBF" -q t.dbf -o nodir/o.dbf
plain dbf-output-folder-q  "is a folder"      "$DBF" -q t.dbf -o "$WORK/afolder"
plain jet-full-disk        "File too large"   sh -c 'cp s.mdb o.mdb; ulimit -f 40; exec "$0" -q s.mdb -o o.mdb' "$JET"
[ "$(sum "$D/o.mdb")" = "$(sum "$GOOD_MDB")" ]; report "full disk keeps the old output (jet)" $? ""
plain dbf-full-disk-q      "File too large"   sh -c 'ulimit -f 20; exec "$0" -q t.dbf -o o.dbf' "$DBF"
plain jet-missing-source-q "No such file"     "$JET" -q missing.mdb -o o.mdb
plain dbf-missing-source-q "No such file\|cannot open" "$DBF" -q missing.dbf -o o.dbf

# --- 4. reads never block ---------------------------------------------------------
for prog in JET DBF; do
  fresh "fifo-$prog"
  mkfifo "$D/pipe"
  start=$(date +%s)
  timeout 10 "${!prog}" -q "$D/pipe" -o "$D/o.x" 2>"$D/err"; rc=$?
  [ $rc = 1 ] && grep -q "pipe" "$D/err"
  report "FIFO refused at once ($prog)" $? "exit $rc; $(head -c 200 "$D/err")"
  timeout 10 "${!prog}" -q /dev/zero -o "$D/o.x" 2>"$D/err"; rc=$?
  [ $rc = 1 ] && grep -q "character device" "$D/err"
  report "character device refused ($prog)" $? "exit $rc"
done

# --- 5. signals: temporary files removed, old output kept ---------------------------
make_big_sources() {  # a database followed by noise, a DBF of many records
  head -c $((24 * 1024 * 1024)) /dev/urandom >"$D/noise"
  cat "$D/s.mdb" "$D/noise" >"$D/big.mdb"
  cp "$D/noise" "$D/noise.mdb"
  python3 - "$D/big.dbf" <<'PY'
import struct, sys
n, fields = 1000000, [(b"NAME", b"C", 40), (b"CITY", b"C", 40), (b"AMOUNT", b"N", 12)]
reclen = 1 + sum(f[2] for f in fields)
head = struct.pack("<BBBBIHH20x", 3, 124, 1, 1, n, 32 + 32 * len(fields) + 1, reclen)
for name, kind, length in fields:
    head += struct.pack("<11sc4xBB14x", name, kind, length, 0)
with open(sys.argv[1], "wb") as f:
    f.write(head + b"\r")
    row = b" " + b"A" * 40 + b"B" * 40 + b"123456789012"
    f.write(row * n + b"\x1a")
PY
}
fresh signals
make_big_sources
# Starts a run with progress lines on standard error and waits until it has
# reported some progress: the signal then surely comes during the work.
start_run() {  # start_run PROGRAM SOURCE OUTPUT ; sets pid
  : >"$D/err"
  "$1" "$2" -o "$3" --log /dev/null 2>"$D/err" >/dev/null & pid=$!
  for _ in $(seq 1 500); do
    grep -q "progress [1-9]" "$D/err" && return
    sleep 0.01
  done
}
refresh_outputs() {
  "$JET" -q "$D/s.mdb" -o "$D/o.mdb"; "$DBF" -q "$D/t.dbf" -o "$D/o.dbf"
  old=$(sum "$D/o.mdb" "$D/o.dbf")
}
refresh_outputs
for prog in JET DBF; do
  src=$D/big.mdb; [ $prog = DBF ] && src=$D/big.dbf
  for sig in TERM HUP INT-INT; do
    start_run "${!prog}" "$src" "$D/o.${src##*.}"
    if [ $sig = INT-INT ]; then kill -INT $pid; sleep 0.05; kill -INT $pid 2>/dev/null; else kill -$sig $pid; fi
    wait $pid; rc=$?
    want=$((128 + $(kill -l ${sig%%-*})))
    [ "$(leftovers "$D" "$TMPDIR")" = 0 ] && [ "$(sum "$D/o.mdb" "$D/o.dbf")" = "$old" ] && [ $rc = $want ]
    report "$sig during the run leaves nothing, old output kept ($prog)" $? "exit $rc, $(leftovers "$D" "$TMPDIR") temporary files"
    refresh_outputs
  done
done
# SIGXFSZ: a file size limit is a write error the run reports.
(ulimit -f 60; exec "$JET" -q "$D/big.mdb" -o "$D/o.mdb") 2>"$D/err"; rc=$?
[ $rc = 1 ] && [ "$(leftovers "$D" "$TMPDIR")" = 0 ] && [ "$(sum "$D/o.mdb" "$D/o.dbf")" = "$old" ]
report "file size limit (SIGXFSZ) leaves nothing (JET)" $? "exit $rc; $(head -c 200 "$D/err")"
(ulimit -f 2000; exec "$DBF" -q "$D/big.dbf" -o "$D/o.dbf") 2>"$D/err"; rc=$?
[ $rc = 1 ] && [ "$(leftovers "$D" "$TMPDIR")" = 0 ] && [ "$(sum "$D/o.mdb" "$D/o.dbf")" = "$old" ]
report "file size limit (SIGXFSZ) leaves nothing (DBF)" $? "exit $rc; $(head -c 200 "$D/err"); $(leftovers "$D" "$TMPDIR") left"

# --- 6. one Ctrl-C keeps what the scan found; with nothing found: 130 ---------------
start_run "$JET" "$D/big.mdb" "$D/i.mdb"
kill -INT $pid; wait $pid; rc=$?
tables=$(mdb-tables -1 "$D/i.mdb" 2>/dev/null | wc -l)
[ $rc = 0 ] && [ "$tables" -gt 0 ] && grep -q "interrupted" "$D/err"
report "Ctrl-C during the scan keeps the tables found" $? "exit $rc, $tables tables"
start_run "$JET" "$D/noise.mdb" "$D/n.mdb"
kill -INT $pid; wait $pid; rc=$?
[ $rc = 130 ] && [ ! -e "$D/n.mdb" ] && grep -q "interrupted" "$D/err"
report "Ctrl-C with nothing found exits 130, no output" $? "exit $rc"

# --- 5. stale temporary files of dead runs are removed, live ones kept ---------------
fresh stale
sleep 1000 & live=$!
touch "$D/.o.mdb.999999999.abcdef" "$TMPDIR/AOR999999999-0001.MDB" "$D/.o.mdb.$live.abcdef" "$TMPDIR/AOR$live-0002.MDB"
"$JET" -q "$D/s.mdb" -o "$D/o.mdb"
[ ! -e "$D/.o.mdb.999999999.abcdef" ] && [ ! -e "$TMPDIR/AOR999999999-0001.MDB" ] && [ -e "$D/.o.mdb.$live.abcdef" ] && [ -e "$TMPDIR/AOR$live-0002.MDB" ]
report "stale temporary files removed, a live run's kept" $? ""
kill $live; rm -f "$D/.o.mdb.$live.abcdef" "$TMPDIR/AOR$live-0002.MDB"

# --- 8. the summary and the report list exactly the output's tables -------------------
fresh report
"$JET" "$D/s.mdb" -o "$D/o.mdb" --relations --report-json "$D/r.json" >"$D/out" 2>/dev/null
python3 - "$D" <<'PY'
import json, subprocess, sys, re
d = sys.argv[1]
inside = set(subprocess.run(["mdb-tables", "-1", d + "/o.mdb"], capture_output=True, text=True).stdout.split())
listed = {t["name"] for t in json.load(open(d + "/r.json"))["tables"]}
summary = open(d + "/out").read()
count = int(re.search(r"Recovered (\d+) tables", summary).group(1))
sys.exit(0 if listed == inside and count == len(inside) else 1)
PY
report "summary and JSON list exactly the output's tables" $? ""

# --- 3. floods of page candidates: work and output linear in the file -------------
fresh floods
python3 - "$D" <<'PY'
import struct, sys
d = sys.argv[1]
def data_flood(size):
    # a one-row data-page candidate every 32 bytes, each naming its own owner;
    # the row of every other one claims the rest of its page
    out = bytearray(size)
    for k in range(size // 32):
        entry = 4096 - 48 if k % 2 == 0 else 16
        rec = bytearray(32)
        rec[0] = rec[1] = 1
        struct.pack_into("<HIIHHH", rec, 2, entry - 16, 1000 + k, 0, 1, entry, 1)
        struct.pack_into("<HHHB", rec, 25, 41, 2, 1, 1)
        out[32 * k:32 * k + 32] = rec
    return out
def definition_flood(size):
    # a whole one-column definition every 128 bytes
    stream = bytearray(55)
    stream[32] = ord("N")
    struct.pack_into("<HHHII", stream, 33, 1, 0, 1, 0, 0)
    column = bytearray(25)
    column[0], column[15] = 4, 3
    struct.pack_into("<HH", column, 21, 0, 4)
    stream += column + struct.pack("<H", 10) + "Value".encode("utf-16-le") + b"\xff\xff"
    struct.pack_into("<I", stream, 0, len(stream))
    rec = bytearray(128)
    rec[0], rec[1] = 2, 1
    rec[8:8 + len(stream)] = stream
    return bytes(rec) * (size // 128)
for size in (1000000, 4000000):
    open(f"{d}/data{size}.mdb", "wb").write(data_flood(size))
    open(f"{d}/defs{size}.mdb", "wb").write(definition_flood(size))
PY
for kind in data defs; do
  prev=0
  for size in 1000000 4000000; do
    /usr/bin/time -f "%U %S %M" -o "$D/time" "$JET" -q "$D/$kind$size.mdb" -o "$D/o-$kind$size.mdb" 2>/dev/null; rc=$?
    read -r user sys rss <"$D/time"
    out=$(stat -c %s "$D/o-$kind$size.mdb" 2>/dev/null || echo 0)
    tables=$(mdb-tables -1 "$D/o-$kind$size.mdb" 2>/dev/null | wc -l)
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
    # linear: output within 6x the source + 2 MiB, one table per 16 KB beyond 64,
    # CPU far below the minutes a quadratic step took; 4 times the file, at most 5 times the output
    ok=1
    [ $rc = 0 ] && [ "$out" -le $((6 * size + 2097152)) ] && [ "$tables" -le $((64 + size / 16384)) ] &&
      awk -v c="$cpu" 'BEGIN { exit !(c < 30) }' && { [ $prev = 0 ] || [ "$out" -le $((5 * prev)) ]; } && ok=0
    report "flood of $kind candidates, $size bytes" $ok "exit $rc, ${cpu}s CPU, ${rss} KB, $tables tables, $out output bytes"
    prev=$out
  done
done

# --- 11. a database behind a prefix of any length keeps its table names ----------------
fresh prefix
for prefix in 12345 $((4 * 1024 * 1024 * 1024 + 12345)); do
  rm -f "$D/p.mdb"
  truncate -s $prefix "$D/p.mdb" && cat "$D/s.mdb" >>"$D/p.mdb"
  "$JET" -q "$D/p.mdb" -o "$D/o.mdb" 2>/dev/null; rc=$?
  names=$(mdb-tables -1 "$D/o.mdb" 2>/dev/null | tr '\n' ' ')
  missing=0
  for t in Table1 Table2 Table3; do echo " $names" | grep -q " $t " || missing=1; done
  [ $rc = 0 ] && [ $missing = 0 ]
  report "database behind a $prefix-byte prefix keeps its names" $? "exit $rc; tables: $names"
  rm -f "$D/p.mdb" "$D/o.mdb"
done

echo "$failures case(s) failed"
[ $failures = 0 ]
