#!/usr/bin/python3
"""Reads a workbook with openpyxl (an independent reader) and prints its first
sheet as JSON: cells with value, number format, font size and alignment,
merged ranges, row heights, hidden columns, and the package's main content type."""
import datetime
import json
import sys
import zipfile

import openpyxl


def value(v):
    if isinstance(v, datetime.datetime):
        return v.strftime("%Y-%m-%d %H:%M:%S")
    return v


def main(path):
    with zipfile.ZipFile(path) as z:
        types = z.read("[Content_Types].xml").decode("utf-8")
    wb = openpyxl.load_workbook(path)
    ws = wb.worksheets[0]
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is None and not c.has_style:
                continue
            cells[c.coordinate] = {
                "value": value(c.value),
                "type": type(c.value).__name__,
                "format": c.number_format,
                "size": c.font.sz,
                "align": c.alignment.horizontal,
            }
    out = {
        "sheet": ws.title,
        "maxRow": ws.max_row,
        "cells": cells,
        "merged": sorted(str(r) for r in ws.merged_cells.ranges),
        "heights": {str(k): d.height for k, d in ws.row_dimensions.items() if d.height},
        "hidden": sorted(k for k, d in ws.column_dimensions.items() if d.hidden),
        "isTemplate": "template.main+xml" in types,
        "isWorkbook": "sheet.main+xml" in types,
    }
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
