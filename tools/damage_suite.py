#!/usr/bin/env python3
"""Damage suite: repairs seeded, damaged copies of the Jet corpus (or, with
--ace, of the Access 2007+ corpus) and compares with the originals and with
mdbtools reading the damaged copies directly.

For every damage kind it prints, over all files:
  ours      rows of the originals found again with every cell equal, in the
            table of the same name or in a table with a generated name
  mdbtools  rows mdb-export prints from the damaged copy (table by table, what
            it prints before failing) that equal a row of the same table
  extra     output rows that match no original row (after every original row
            has been matched once)
  untouched rows of the user tables whose bytes on their data page (and the
            page's entry for them) the damage left as they were: no reader
            can be sure of more, so this is the ceiling for "ours" (it does
            not look at long values kept on other pages, so it is generous)
Rows are compared as multisets of their cell texts as mdb-export prints them,
so column order and generated column names do not matter.

A file whose original holds no row has nothing to recover: the command line
writes no output for it, and the notes count it apart.

Usage: damage_suite.py --cli build/cli/jetmend-cli [--corpus DIR] [--seed N]
                       [--kinds k1,k2] [--files SUBSTR] [--jobs N] [--per-file]
                       [--check-floors] [--no-readers] [--ace]
With --check-floors it exits with 1 below the floors; without the corpus or
mdbtools it measures nothing and exits with 77.
"""
import argparse
import collections
import concurrent.futures
import csv
import functools
import io
import os
import random
import shutil
import subprocess
import sys
import tempfile

DATE = "%Y-%m-%d %H:%M:%S"
KINDS = ["intact", "bitflips", "defzero", "zero5", "random3"]
KIND_TITLES = {
    "intact": "intact, --no-deleted-records",
    "bitflips": "200 random bit flips",
    "defzero": "one user table's definition zeroed",
    "zero5": "5 % of pages zeroed",
    "random3": "3 % of pages random",
}
# (ours at least, extra below) in percent of the original rows.
FLOORS = {
    "intact": (100.0, 0.0),
    "bitflips": (98.5, 1.0),
    "defzero": (95.0, 1.0),
    "zero5": (93.0, 1.0),
    "random3": (96.0, 1.0),
}
# The ACE corpus keeps most of its rows in a few pages of two files, so one
# damaged page costs more than the Jet floors allow: "untouched" lies below
# them for bit flips and zeroed pages. Its floors are shares of the untouched
# rows (of the zeroed table's rows for defzero); extra rows include the rows
# mdbtools cannot print in the original (calculated long values, unknown
# column types) and the child tables of complex values whose table lost its
# definition.
ACE_FLOORS = {
    "intact": (99.0, 1.0),
    "bitflips": (98.0, 4.0),
    "defzero": (97.0, 5.0),
    "zero5": (97.0, 5.0),
    "random3": (98.0, 5.0),
}
TIMEOUT = 60
# Exit code of a run that measured nothing (no corpus, no mdbtools): CTest
# counts it as skipped.
SKIPPED = 77


def run(args, timeout=TIMEOUT):
    """stdout (bytes) and exit code; a tool that hangs is stopped and what it printed kept."""
    try:
        p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
        return p.stdout, p.returncode
    except subprocess.TimeoutExpired as e:
        return e.stdout or b"", -1


def table_names(path, system=False):
    out, rc = run(["mdb-tables", "-1"] + (["-S"] if system else []) + [path])
    names = [n for n in out.decode("utf-8", "replace").splitlines() if n]
    return names, rc == 0


def export(path, table):
    """Rows (lists of cells, None for null) and whether the export ended normally."""
    out, rc = run(["mdb-export", "-D", DATE, "-T", DATE, "-b", "hex", path, table])
    text = out.decode("utf-8", "replace")
    rows = []
    try:
        for row in csv.reader(io.StringIO(text, newline="")):
            rows.append(row)
    except csv.Error:
        pass
    return rows[1:], rc == 0


# Code page 1252 leaves five bytes undefined: mdb-export prints them as "?",
# a Unicode reader as the C1 control of the same number.
UNDEFINED = {c: "?" for c in list(range(0x80, 0xA0)) + [0xFFFD]}


def row_key(row):
    # mdb-export prints a null and an empty text alike; both are "".
    return tuple(sorted(cell.translate(UNDEFINED) for cell in row))


def read_database(path):
    tables = {}
    names, _ = table_names(path)
    for name in names:
        rows, _ = export(path, name)
        tables[name] = [row_key(r) for r in rows]
    return tables


def page_size(path):
    with open(path, "rb") as f:
        head = f.read(0x15)
    return 2048 if len(head) > 0x14 and head[0x14] == 0 else 4096


@functools.lru_cache(maxsize=None)  # every damage kind asks again for the same original
def definition_pages(path, every_table=False):
    """User table name -> definition page, from the catalogue as mdbtools reads
    it (with every_table, names beginning with MSys too)."""
    rows_out, _ = run(["mdb-export", path, "MSysObjects"])
    pages = {}
    reader = csv.DictReader(io.StringIO(rows_out.decode("utf-8", "replace"), newline=""))
    for r in reader:
        try:
            if int(r.get("Type") or 0) & 0x7F == 1 and (every_table or not r["Name"].startswith("MSys")):
                pages[r["Name"]] = int(r["Id"]) & 0xFFFFFF
        except (ValueError, KeyError):
            continue
    return pages


def untouched_rows(original, damaged, tdef_pages):
    """Rows of the given tables whose bytes on their data page, the page's
    header and the row's offset entry are the same in both copies (for a row
    that moved: its pointer and its bytes where it went)."""
    ps = 2048 if original[0x14] == 0 else 4096
    count_at, offsets_at = (8, 10) if ps == 2048 else (12, 14)

    def entries(page):
        at = page * ps
        n = int.from_bytes(original[at + count_at:at + count_at + 2], "little")
        return [int.from_bytes(original[at + offsets_at + 2 * i:at + offsets_at + 2 * i + 2], "little")
                for i in range(n)]

    def same(page, index):
        """Whether row `index` of `page` is unchanged, and its bytes."""
        at = page * ps
        if page >= len(original) // ps:
            return False, b""
        es = entries(page)
        if index >= len(es):
            return False, b""
        start = es[index] & 0x1FFF
        end = min([e & 0x1FFF for e in es if e & 0x1FFF > start] + [ps])
        entry_at = at + offsets_at + 2 * index
        unchanged = (original[at:at + offsets_at] == damaged[at:at + offsets_at]
                     and original[entry_at:entry_at + 2] == damaged[entry_at:entry_at + 2]
                     and original[at + start:at + end] == damaged[at + start:at + end])
        return unchanged, original[at + start:at + end]

    wanted = set(tdef_pages)
    rows = untouched = 0
    for page in range(len(original) // ps):
        at = page * ps
        if original[at] != 1 or original[at + 1] != 1 or int.from_bytes(original[at + 4:at + 8], "little") not in wanted:
            continue
        for index, e in enumerate(entries(page)):
            if e & 0x8000:
                continue
            rows += 1
            unchanged, data = same(page, index)
            if unchanged and e & 0x4000 and len(data) >= 4:  # a pointer to where the row moved
                unchanged = same(int.from_bytes(data[1:4], "little"), data[0])[0]
            untouched += unchanged
    return rows, untouched


def damage(src, dst, kind, seed, originals):
    """Writes the damaged copy; returns the name of the table aimed at (defzero) or None."""
    data = bytearray(open(src, "rb").read())
    rng = random.Random(f"{seed}:{os.path.basename(src)}:{kind}")
    target = None
    ps = page_size(src)
    pages = len(data) // ps
    if kind == "bitflips":
        for _ in range(200):
            bit = rng.randrange(len(data) * 8)
            data[bit // 8] ^= 1 << (bit % 8)
    elif kind == "defzero":
        defs = definition_pages(src)
        candidates = sorted(n for n in defs if originals.get(n))
        if candidates:
            target = rng.choice(candidates)
            at = defs[target] * ps
            data[at:at + ps] = bytes(len(data[at:at + ps]))
    elif kind in ("zero5", "random3"):
        share = 0.05 if kind == "zero5" else 0.03
        count = max(1, round(pages * share))
        for p in rng.sample(range(pages), min(count, pages)):
            fill = bytes(ps) if kind == "zero5" else bytes(rng.getrandbits(8) for _ in range(ps))
            data[p * ps:(p + 1) * ps] = fill
    open(dst, "wb").write(data)
    return target


def compare(originals, output):
    """(exact, extra, exact rows of each original table under its own name)."""
    lowered = {n.lower(): n for n in originals}
    pools = {n: collections.Counter(rows) for n, rows in originals.items()}
    exact = 0
    home = collections.Counter()
    leftovers = []  # (counts as exact when matched elsewhere, key)
    for name, rows in output.items():
        original = lowered.get(name.lower())
        for key in rows:
            if original and pools[original][key] > 0:
                pools[original][key] -= 1
                exact += 1
                home[original] += 1
            else:
                leftovers.append((original is None, key))
    remaining = collections.Counter()
    for pool in pools.values():
        remaining.update({k: v for k, v in pool.items() if v > 0})
    extra = 0
    for generated, key in leftovers:
        if remaining[key] > 0:
            remaining[key] -= 1
            exact += generated
        else:
            extra += 1
    return exact, extra, home


def readers_open(path):
    """Names the independent readers that fail on the output ("" when both read it)."""
    failed = []
    names, ok = table_names(path)
    if not ok:
        failed.append("mdb-tables")
    for name in names:
        if not export(path, name)[1]:
            failed.append(f"mdb-export {name}")
            break
    script = os.path.join(os.path.dirname(__file__), "..", "tests", "tools", "mdbreader-dump.mjs")
    if shutil.which("node") and os.path.exists(script):
        _, rc = run(["node", script, path], timeout=120)
        if rc != 0:
            failed.append("mdb-reader")
    return ", ".join(failed)


def one_case(cli, src, kind, seed, originals, check_readers):
    with tempfile.TemporaryDirectory(prefix="damage") as tmp:
        # The copies keep the source's extension: it chooses the output
        # format when the damage took the header.
        extension = os.path.splitext(src)[1]
        damaged = os.path.join(tmp, "damaged" + extension)
        target = None
        if kind == "intact":
            shutil.copyfile(src, damaged)
        else:
            target = damage(src, damaged, kind, seed, originals)
        out_path = os.path.join(tmp, "out" + extension)
        run([cli, damaged, "-o", out_path, "-q", "--no-deleted-records"], timeout=600)
        output = read_database(out_path) if os.path.exists(out_path) else {}
        exact, extra, home = compare(originals, output)
        tdefs = definition_pages(src, every_table=True)
        _, untouched = untouched_rows(open(src, "rb").read(), open(damaged, "rb").read(),
                                      [tdefs[n] for n in originals if n in tdefs])
        theirs = 0
        names, _ = table_names(damaged)
        their_tables = {}
        for name in names:
            if name in originals:
                their_tables[name] = [row_key(r) for r in export(damaged, name)[0]]
        _, _, their_home = compare(originals, their_tables)
        theirs = sum(their_home.values())
        total = sum(len(r) for r in originals.values())
        unreadable = readers_open(out_path) if check_readers and os.path.exists(out_path) else ""
        # Without a row to recover the command line rightly writes nothing.
        nothing = total == 0 and not os.path.exists(out_path)
        if not os.path.exists(out_path) and not nothing:
            unreadable = "no output"
        target_rows = (home[target], len(originals[target])) if target else None
        extra_tables = sorted(n for n in output if n.lower() not in {o.lower() for o in originals})
        missing_tables = sorted(n for n in originals if n.lower() not in {o.lower() for o in output})
        return dict(file=src, kind=kind, total=total, exact=exact, theirs=theirs, extra=extra, untouched=untouched,
                    target=target, target_rows=target_rows, unreadable=unreadable, nothing=nothing,
                    extra_tables=extra_tables, missing_tables=missing_tables)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cli", default=os.path.join(here, "..", "build", "cli", "jetmend-cli"))
    ap.add_argument("--corpus", default=os.environ.get("JM_CORPUS_DIR", "/work/shared/corpus"))
    ap.add_argument("--seed", type=int, default=13)
    ap.add_argument("--kinds", default=",".join(KINDS))
    ap.add_argument("--files", default="")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--per-file", action="store_true")
    ap.add_argument("--check-floors", action="store_true")
    ap.add_argument("--no-readers", action="store_true")
    ap.add_argument("--ace", action="store_true", help="the .accdb files of ace/ instead of the Jet files")
    args = ap.parse_args()

    if not shutil.which("mdb-export"):
        print("mdbtools is not installed: nothing measured")
        return SKIPPED
    files = []
    folders, extension = (("ace",), ".accdb") if args.ace else (("jet3", "jet4", "wild"), ".mdb")
    for sub in folders:
        folder = os.path.join(args.corpus, sub)
        if os.path.isdir(folder):
            files += sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.lower().endswith(extension))
    files = [f for f in files if args.files in f]
    if not files:
        print(f"no corpus under {args.corpus}: nothing measured")
        return SKIPPED
    kinds = [k for k in args.kinds.split(",") if k]

    originals = {f: read_database(f) for f in files}
    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(one_case, args.cli, f, k, args.seed, originals[f], not args.no_readers)
                   for k in kinds for f in files]
        for fut in futures:
            results.append(fut.result())

    failures = []
    print(f"damage suite, seed {args.seed}, {len(files)} files")
    print(f"{'damage':38} {'rows':>7} {'ours':>8} {'mdbtools':>9} {'untouched':>10} {'extra':>7}   notes")
    for kind in kinds:
        rs = [r for r in results if r["kind"] == kind]
        total = sum(r["total"] for r in rs)
        exact = sum(r["exact"] for r in rs)
        theirs = sum(r["theirs"] for r in rs)
        extra = sum(r["extra"] for r in rs)
        untouched = sum(min(r["untouched"], r["total"]) for r in rs)
        pct = lambda n: 100.0 * n / total if total else 100.0
        notes = []
        behind = [r for r in rs if r["exact"] < r["theirs"]]
        if behind:
            notes.append(f"{len(behind)} files below mdbtools")
        if kind == "defzero":
            got = sum(r["target_rows"][0] for r in rs if r["target_rows"])
            of = sum(r["target_rows"][1] for r in rs if r["target_rows"])
            notes.append(f"zeroed tables: {got}/{of} rows home ({100.0 * got / of if of else 100:.1f} %)")
        unreadable = [r for r in rs if r["unreadable"]]
        if unreadable:
            notes.append(f"{len(unreadable)} outputs unreadable")
        nothing = [r for r in rs if r["nothing"]]
        if nothing:
            notes.append(f"{len(nothing)} files with nothing to recover")
        print(f"{KIND_TITLES[kind]:38} {total:7d} {pct(exact):7.1f}% {pct(theirs):8.1f}% {pct(untouched):9.1f}% {extra:7d}   "
              + "; ".join(notes))
        floor_ours, floor_extra = (ACE_FLOORS if args.ace else FLOORS)[kind]
        measured = pct(exact)
        if args.ace and kind != "defzero":
            measured = 100.0 * exact / untouched if untouched else 100.0
        if kind == "defzero" and any(r["target_rows"] for r in rs):
            measured = 100.0 * got / of
        if measured < floor_ours:
            failures.append(f"{kind}: {measured:.1f} % < {floor_ours} %")
        if pct(extra) > floor_extra or (floor_extra == 0.0 and extra):
            failures.append(f"{kind}: {extra} extra rows")
        # On ACE files mdbtools misses values of its own in some originals
        # (see ACE_FLOORS), so only the Jet corpus holds this line.
        if kind == "bitflips" and behind and not args.ace:
            failures.append(f"bitflips: {len(behind)} files below mdbtools")
        if unreadable:
            failures.append(f"{kind}: outputs unreadable")
    if args.per_file:
        print()
        for r in results:
            if r["exact"] == r["total"] and not r["extra"] and not r["unreadable"] and not r["extra_tables"]:
                continue
            line = (f"{r['kind']:9} {os.path.relpath(r['file'], args.corpus):60} {r['exact']:6d}/{r['total']:<6d}"
                    f" mdbtools {r['theirs']:6d} untouched {r['untouched']:6d} extra {r['extra']:5d}")
            if r["target"]:
                line += f" zeroed {r['target']} {r['target_rows'][0]}/{r['target_rows'][1]}"
            if r["extra_tables"]:
                line += f" extra tables {r['extra_tables'][:4]}{'...' if len(r['extra_tables']) > 4 else ''}"
            if r["missing_tables"]:
                line += f" missing {r['missing_tables'][:4]}"
            if r["unreadable"]:
                line += f" UNREADABLE {r['unreadable']}"
            if r["nothing"]:
                line += " nothing to recover"
            print(line)
    if args.check_floors and failures:
        print("\nbelow the floors:\n  " + "\n  ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
