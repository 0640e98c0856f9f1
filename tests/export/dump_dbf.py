#!/usr/bin/python3
"""Reads a DBF file with dbfread (an independent reader) and prints its fields
and records as JSON."""
import json
import sys

import dbfread


def main(path):
    table = dbfread.DBF(path, encoding="cp1251", char_decode_errors="strict")
    out = {
        "fields": [[f.name, f.type, f.length, f.decimal_count] for f in table.fields],
        "records": [[None if v is None else (v if isinstance(v, (int, float, str, bool)) else str(v))
                     for v in r.values()] for r in table],
    }
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
