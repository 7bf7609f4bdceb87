// Dumps an Access database through mdb-reader as JSON on stdout:
// {"tables":[{"name":..,"columns":[{"name":..,"type":..,"size":..}],"rows":[[..],..]}],"system":[..names]}
// Values: null, booleans, numbers, strings; dates as ISO text ("Invalid Date"
// past JavaScript's range); binary as
// {"hex": "..."}. Exit 1 with a message on stderr when the file cannot be read.
import { readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

const path = process.argv[2];
const onlyTable = process.argv[3];
try {
  const reader = new MDBReader(readFileSync(path));
  const names = reader.getTableNames({ normalTables: true, systemTables: false, linkedTables: false });
  const out = { tables: [], system: reader.getTableNames({ normalTables: false, systemTables: true, linkedTables: false }) };
  for (const name of names) {
    if (onlyTable && name !== onlyTable) continue;
    const table = reader.getTable(name);
    const columns = table.getColumns().map((c) => ({ name: c.name, type: c.type, size: c.size }));
    const rows = table.getData().map((row) =>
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
    out.tables.push({ name, columns, rows });
  }
  process.stdout.write(JSON.stringify(out));
} catch (err) {
  process.stderr.write(`mdb-reader: ${err && err.stack ? err.stack : err}\n`);
  process.exit(1);
}
