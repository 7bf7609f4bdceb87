// Dumps an Access database through mdb-reader as JSON on stdout:
// {"tables":[{"name":..,"columns":[{"name":..,"type":..,"size":..}],"rows":[[..],..]}],"system":[..names]}
// Values: null, booleans, numbers, strings; dates as ISO text ("Invalid Date"
// past JavaScript's range); binary as {"hex": "..."}; an attachment column's
// value as the JSON text of its files [{"name":..,"type":..,"hex":..}].
// mdb-reader decodes every complex column as attachments and fails on the
// others (multi-value, version history, in Access's own files too): such a
// column's cells are null and its name is listed in the table's
// "complexNotShown". A table named as the second argument is read alone,
// system tables too. Exit 1 with a message on stderr when the file cannot
// be read.
import { readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

const path = process.argv[2];
const onlyTable = process.argv[3];
try {
  const reader = new MDBReader(readFileSync(path));
  const names = onlyTable
    ? [onlyTable]
    : reader.getTableNames({ normalTables: true, systemTables: false, linkedTables: false });
  const out = { tables: [], system: reader.getTableNames({ normalTables: false, systemTables: true, linkedTables: false }) };
  for (const name of names) {
    const table = reader.getTable(name);
    const columns = table.getColumns().map((c) => ({ name: c.name, type: c.type, size: c.size }));
    const plain = columns.filter((c) => c.type !== "complex").map((c) => c.name);
    const data = table.getData({ columns: plain });
    const complexNotShown = [];
    for (const c of columns.filter((c) => c.type === "complex")) {
      let values;
      try {
        values = table.getData({ columns: [c.name] });
      } catch (err) {
        complexNotShown.push(c.name);
        continue;
      }
      values.forEach((row, i) => {
        const files = row[c.name];
        data[i][c.name] = JSON.stringify(
          (files || []).map((f) => ({ name: f.name, type: f.type, hex: Buffer.from(f.data).toString("hex") })),
        );
      });
    }
    const rows = data.map((row) =>
      columns.map((c) => {
        const v = row[c.name];
        if (v === null || v === undefined) return null;
        // A date beyond what JavaScript can hold (a damaged value) has no ISO text.
        if (v instanceof Date) return Number.isNaN(v.getTime()) ? "Invalid Date" : v.toISOString();
        if (Buffer.isBuffer(v)) return { hex: v.toString("hex") };
        if (typeof v === "bigint") return v.toString();
        return v;
      }),
    );
    const entry = { name, columns, rows };
    if (complexNotShown.length) entry.complexNotShown = complexNotShown;
    out.tables.push(entry);
  }
  process.stdout.write(JSON.stringify(out));
} catch (err) {
  process.stderr.write(`mdb-reader: ${err && err.stack ? err.stack : err}\n`);
  process.exit(1);
}
