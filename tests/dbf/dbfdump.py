"""Prints what dbfread reads from a DBF table as JSON: the header's version
and record count, the field names and every active record, each value as
text (null for None). Used by the DBF engine's tests as an independent
reader."""
import datetime
import decimal
import json
import sys

try:
    from dbfread import DBF
except ImportError as e:
    print(json.dumps({"error": "dbfread missing: %s" % e}))
    sys.exit(0)


def text(value):
    if value is None:
        return None
    if isinstance(value, bool):
        return "T" if value else "F"
    if isinstance(value, (bytes, bytearray)):
        return "hex:" + bytes(value).hex()
    if isinstance(value, (datetime.date, datetime.datetime)):
        return value.isoformat()
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, decimal.Decimal):
        return str(value.normalize())
    return str(value)


try:
    table = DBF(sys.argv[1], encoding="cp1252", ignore_missing_memofile=True)
    records = [[text(v) for v in record.values()] for record in table]
    print(json.dumps({
        "version": table.header.dbversion,
        "count": table.header.numrecords,
        "fields": table.field_names,
        "records": records,
    }))
except Exception as e:  # the tests report the reader's complaint
    print(json.dumps({"error": "%s: %s" % (type(e).__name__, e)}))
