"""Compares a DBF table as dbfread reads it with its SQLite and CSV
exports. Arguments: TABLE SQLITE CSV_FOLDER ENCODING. Prints nothing when
all three agree, else the first differences."""
import csv
import datetime
import decimal
import json
import os
import sqlite3
import sys

from dbfread import DBF


def norm(value):
    """One value in a form all three readers can reach."""
    if value is None:
        return None
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value).hex()
    if isinstance(value, datetime.datetime):
        return value.replace(microsecond=0).isoformat(" ")
    if isinstance(value, datetime.date):
        return value.isoformat()
    if isinstance(value, (int, float, decimal.Decimal)):
        return format(decimal.Decimal(repr(value) if isinstance(value, float) else str(value)).normalize(), "f")
    return str(value)


def norm_text(text, kind):
    """A CSV or SQLite text cell of the schema's type in the same form. A
    byte the code page leaves undefined is its C1 control character in the
    export and U+FFFD from dbfread."""
    if text is None:
        return None
    text = "".join("\ufffd" if 0x80 <= ord(c) <= 0x9F else c for c in text)
    if kind in ("integer", "real", "decimal", "boolean") and text != "":
        return format(decimal.Decimal(text).normalize(), "f")
    if kind == "datetime" and text != "":
        return text[:19]
    return text


table_path, sqlite_path, csv_folder, encoding = sys.argv[1:5]
table = DBF(table_path, encoding=encoding, ignore_missing_memofile=True, char_decode_errors="replace")
with open(os.path.join(csv_folder, "schema.json"), encoding="utf-8") as f:
    schema = json.load(f)["tables"][0]
columns = [c["name"] for c in schema["columns"]]
kinds = [c["type"] for c in schema["columns"]]
theirs = [[norm(record[c]) for c in columns] for record in table]
problems = []
if sorted(set(table.field_names) - {"_NullFlags"}) != sorted(columns):
    problems.append("columns %r against %r" % (table.field_names, columns))

db = sqlite3.connect(sqlite_path)
db.text_factory = lambda b: b.decode("utf-8")
quoted = '"' + schema["name"].replace('"', '""') + '"'
sqlite_rows = [[norm_text(v, k) if isinstance(v, str) else norm(v) for v, k in zip(row, kinds)]
               for row in db.execute("SELECT * FROM " + quoted)]
with open(os.path.join(csv_folder, schema["file"]), encoding="utf-8", newline="") as f:
    csv_rows = list(csv.reader(f, strict=True))
if csv_rows[0] != columns:
    problems.append("CSV header %r" % csv_rows[0])
csv_rows = [[norm_text(v, k) for v, k in zip(row, kinds)] for row in csv_rows[1:]]

for name, rows, null_as_empty in (("sqlite", sqlite_rows, False), ("csv", csv_rows, True)):
    expected = [[("" if v is None else v) if null_as_empty else v for v in row] for row in theirs]
    if len(rows) != len(expected):
        problems.append("%s: %d rows, dbfread %d" % (name, len(rows), len(expected)))
    for i, (ours, want) in enumerate(zip(rows, expected)):
        if ours != want:
            problems.append("%s row %d: %r != dbfread %r" % (name, i, ours, want))
            break
print("\n".join(problems))
