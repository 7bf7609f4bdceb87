"""Reads a CSV export with Python's csv module: schema.json names the file
of each table. Prints {"tables": [{"name", "columns", "rows"}]} as JSON,
every cell as the text the csv module gives."""
import csv
import json
import os
import sys

folder = sys.argv[1]
with open(os.path.join(folder, "schema.json"), encoding="utf-8") as f:
    schema = json.load(f)
tables = []
for table in schema["tables"]:
    with open(os.path.join(folder, table["file"]), encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f, strict=True))
    tables.append({"name": table["name"], "columns": rows[0], "rows": rows[1:],
                   "types": [c["type"] for c in table["columns"]]})
print(json.dumps({"tables": tables}))
