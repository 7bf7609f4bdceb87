#!/usr/bin/python3
"""Recovery of the DBF repair over the real tables of a corpus folder.

Every table is damaged in each of the kinds below (seeded, so every run
damages the same bytes), repaired with dbfmend-cli and read back with
dbfread. Per kind it prints: the records of the originals that came back,
the records dbfread itself reads from the damaged file, and the extra
records of the repair (records that are neither an original record nor a
damaged copy of one, also when a damaged header left the copy with other
field widths).

A record counts as recovered when the repaired table holds it with the same
data bytes (non-memo fields joined in order, numbers compared after the
repair's own NUL and decimal-comma cleaning) and the same memo values; so a
table whose zeroed descriptors were rebuilt as generic fields still counts
when its records kept every byte. Deleted records count as records: the
repair recovers them by default.

--check fails (exit 1) unless: intact tables come back whole with every
value equal to dbfread's reading of the source and nothing extra; every kind
reaches at least dbfread's figure; extra records stay under 1 % in every
kind; tables whose header or descriptors were zeroed reach 95 %.
Exit 77 when the corpus folder or dbfread is missing.
"""
import argparse
import collections
import difflib
import os
import random
import shutil
import subprocess
import sys
import tempfile

try:
    from dbfread import DBF
except ImportError:
    print("dbfread is not installed", file=sys.stderr)
    sys.exit(77)

MEMO_TYPES = "MGP"


def is_memo(field):
    return field.type in MEMO_TYPES or (field.type == "B" and field.length == 10)


def memo_bytes(value):
    if value is None:
        return b""
    if isinstance(value, str):
        return value.encode("latin-1")
    return bytes(value)


def clean_number(raw):
    return raw.replace(b"\0", b" ").replace(b",", b".")


def open_table(path, raw):
    # Values as a list: a table may name two fields alike.
    return DBF(path, encoding="latin-1", raw=raw, ignore_missing_memofile=True, char_decode_errors="replace",
               recfactory=lambda items: [value for _, value in items])


def iterate(table, kind):
    """Records as dbfread yields them until it fails."""
    out = []
    try:
        for record in (table if kind == "live" else table.deleted):
            out.append(record)
    except Exception:  # a reader stops at the first value it cannot parse
        pass
    return out


def read_records(path):
    """(keys, parsed values) of every live and deleted record; ([], []) when
    dbfread cannot open the table."""
    try:
        raw_table = open_table(path, True)
        parsed_table = open_table(path, False)
    except Exception:
        return [], []
    if raw_table.header.recordlen < 1:
        return [], []  # dbfread would read the same byte forever
    fields = raw_table.fields
    keys, parsed = [], []
    for kind in ("live", "deleted"):
        raws = iterate(raw_table, kind)
        values = iterate(parsed_table, kind)
        for raw, value in zip(raws, values):
            data, memos = b"", []
            for field, r, v in zip(fields, raw, value):
                if is_memo(field):
                    memos.append(memo_bytes(v))
                else:
                    data += clean_number(r) if field.type in "NF" else r
            keys.append((data, tuple(memos)))
            parsed.append(value)
    return keys, parsed


# --- damage kinds -------------------------------------------------------------

def header_size(b):
    return b[8] | b[9] << 8 if len(b) >= 10 else 0


def record_size(b):
    return b[10] | b[11] << 8 if len(b) >= 12 else 0


def descriptor_count(b):
    n = 0
    while 32 + 32 * n < len(b) and b[32 + 32 * n] != 0x0D:
        n += 1
    return n


def intact(b, rnd):
    return b


def header_zeroed(b, rnd):
    b[:32] = bytes(32)
    return b


def half_descriptors_zeroed(b, rnd):
    n = descriptor_count(b)
    for i in range(1, n, 2) if n > 1 else [0]:
        b[32 + 32 * i:64 + 32 * i] = bytes(32)
    return b


def truncated(b, rnd):
    return b[:len(b) * 7 // 10]


def bytes_inserted(b, rnd):
    start = header_size(b)
    at = start + (len(b) - start) // 2 + 3
    b[at:at] = bytes(rnd.randrange(256) for _ in range(37))
    return b


def bit_flips(b, rnd):
    for _ in range(200):
        bit = rnd.randrange(len(b) * 8)
        b[bit // 8] ^= 1 << (bit % 8)
    return b


def random_blocks(b, rnd, size=512):
    blocks = (len(b) + size - 1) // size
    for block in rnd.sample(range(blocks), max(1, round(blocks * 0.03))):
        for i in range(block * size, min(len(b), block * size + size)):
            b[i] = rnd.randrange(256)
    return b


def end_marks_over_flags(b, rnd):
    start, length = header_size(b), record_size(b)
    count = (len(b) - start) // length if length else 0
    for r in rnd.sample(range(count), min(3, count)):
        b[start + r * length] = 0x1A
    return b


KINDS = [
    ("intact", intact),
    ("header zeroed", header_zeroed),
    ("half the field descriptors zeroed", half_descriptors_zeroed),
    ("truncated to 70 %", truncated),
    ("bytes inserted mid-table", bytes_inserted),
    ("200 bit flips", bit_flips),
    ("3 % of blocks random", random_blocks),
    ("0x1A over three deletion flags", end_marks_over_flags),
]
ZEROED_KINDS = {"header zeroed", "half the field descriptors zeroed"}


# --- matching -----------------------------------------------------------------

def written(data):
    return data.translate(None, b" \0")


def near(a, b):
    """A damaged copy of a record. Same layout: at most a tenth of the bytes
    differ in place. Rebuilt layout (fields whose descriptors were lost
    take other widths, a memo reference's bytes become data): the written
    bytes in order, blanks and NULs left out, at most a tenth apart. A
    record read off its place still has the same layout, so it stays extra."""
    if len(a[0]) == len(b[0]):
        diff = sum(x != y for x, y in zip(a[0], b[0]))
        return diff * 10 <= max(1, len(a[0]))
    x, y = written(a[0]), written(b[0])
    if not x or not y:
        return x == y
    matcher = difflib.SequenceMatcher(None, x, y, autojunk=False)
    return matcher.real_quick_ratio() >= 0.9 and matcher.quick_ratio() >= 0.9 and matcher.ratio() >= 0.9


def compare(original, got):
    """(recovered, extra) of `got` against the original keys."""
    left = collections.Counter(original)
    unmatched = []
    recovered = 0
    for index, key in enumerate(got):
        if left[key] > 0:
            left[key] -= 1
            recovered += 1
        else:
            unmatched.append((index, key))
    candidates = [k for k in original if left[k] > 0]
    extra = 0
    for index, key in unmatched:
        window = candidates[max(0, index - 64):index + 64] if len(candidates) > 256 else candidates
        if not any(near(key, c) for c in window):
            extra += 1
    return recovered, extra


def memo_file(table):
    stem, _ = os.path.splitext(table)
    for ext in (".fpt", ".FPT", ".dbt", ".DBT"):
        if os.path.exists(stem + ext):
            return stem + ext
    return None


def sorted_values(records):
    return sorted(repr(r) for r in records)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True, help="path of dbfmend-cli")
    parser.add_argument("--corpus", required=True, help="folder of .dbf tables (with their memo files)")
    parser.add_argument("--check", action="store_true", help="fail unless the acceptance figures are met")
    parser.add_argument("--verbose", action="store_true", help="figures per table")
    args = parser.parse_args()
    if not os.path.isdir(args.corpus):
        print("no corpus folder at " + args.corpus, file=sys.stderr)
        return 77
    tables = sorted(f for f in os.listdir(args.corpus) if f.lower().endswith(".dbf"))
    if not tables:
        print("no tables in " + args.corpus, file=sys.stderr)
        return 77

    totals = {name: collections.Counter() for name, _ in KINDS}
    failures = []
    work = tempfile.mkdtemp(prefix="dbfcorpus-")
    try:
        for table in tables:
            source = os.path.join(args.corpus, table)
            memo = memo_file(source)
            original, original_values = read_records(source)
            intact_bytes = open(source, "rb").read()
            for number, (name, damage) in enumerate(KINDS):
                rnd = random.Random("%s/%d" % (table, number))
                folder = os.path.join(work, "%s-%d" % (table, number))
                os.mkdir(folder)
                damaged = os.path.join(folder, "damaged.dbf")
                with open(damaged, "wb") as out:
                    out.write(damage(bytearray(intact_bytes), rnd))
                if memo:
                    shutil.copyfile(memo, os.path.join(folder, "damaged" + os.path.splitext(memo)[1].lower()))
                plain, _ = read_records(damaged)
                output = os.path.join(folder, "fixed.dbf")
                subprocess.run([args.cli, "-q", damaged, "-o", output], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=600)
                got, got_values = read_records(output) if os.path.exists(output) else ([], [])
                recovered, extra = compare(original, got)
                plain_recovered, _ = compare(original, plain)
                t = totals[name]
                t["records"] += len(original)
                t["recovered"] += recovered
                t["plain"] += plain_recovered
                t["extra"] += extra
                if name == "intact" and sorted_values(got_values) != sorted_values(original_values):
                    failures.append("%s: intact values differ from dbfread's reading of the source" % table)
                if args.verbose:
                    print(flush=True, *["%-32s %-34s %5d of %5d, dbfread %5d, extra %5d" %
                          (table, name, recovered, len(original), plain_recovered, extra)])
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("| damage | records | dbfmend | dbfread on the damaged file | extra records |")
    print("|---|---:|---:|---:|---:|")
    for name, _ in KINDS:
        t = totals[name]
        n = max(1, t["records"])
        print("| %s | %d | %.2f %% | %.2f %% | %d (%.2f %%) |" %
              (name, t["records"], 100.0 * t["recovered"] / n, 100.0 * t["plain"] / n, t["extra"],
               100.0 * t["extra"] / n))
        if name == "intact":
            if t["recovered"] != t["records"] or t["extra"]:
                failures.append("intact: %d of %d records, %d extra" % (t["recovered"], t["records"], t["extra"]))
            continue
        if t["recovered"] < t["plain"]:
            failures.append("%s: fewer records than dbfread" % name)
        if t["extra"] * 100 >= n:
            failures.append("%s: %d extra records" % (name, t["extra"]))
        if name in ZEROED_KINDS and t["recovered"] * 100 < 95 * n:
            failures.append("%s: under 95 %%" % name)
    for failure in failures:
        print("FAIL " + failure)
    return 1 if args.check and failures else 0


if __name__ == "__main__":
    sys.exit(main())
