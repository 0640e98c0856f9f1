#!/usr/bin/python3
"""Reads a workbook with openpyxl (an independent reader) and prints its first
sheet as JSON: cells with value, number format, font size and alignment,
merged ranges, row heights, hidden columns, the references a spreadsheet
program keeps (names, print area and titles, tables, notes, hyperlinks,
validations, conditional formats, filter, page breaks, the other sheets'
cells; every sheet's validations, conditional formats and links with their
formulas; pivot tables with their source), and from the package itself the parts, content types,
calculation settings and the rows drawings and notes are anchored at.

Texts are given as a spreadsheet program reads them: the _xHHHH_ escapes are
decoded (openpyxl leaves them); "hex" holds a text's UTF-16 code units, so
characters JSON cannot carry are compared too."""
import datetime
import json
import re
import sys
import zipfile

import openpyxl

ESCAPE = re.compile("_x([0-9A-Fa-f]{4})_")


def text(v):
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), v)


def value(v):
    if isinstance(v, datetime.datetime):
        return v.strftime("%Y-%m-%d %H:%M:%S")
    if isinstance(v, str) and not v.startswith("="):
        return text(v)
    return v


def package(path):
    out = {}
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        out["entries"] = names
        out["contentTypes"] = z.read("[Content_Types].xml").decode("utf-8")
        out["workbookRels"] = z.read("xl/_rels/workbook.xml.rels").decode("utf-8")
        m = re.search(r"<(?:\w+:)?calcPr[^>]*>", z.read("xl/workbook.xml").decode("utf-8"))
        out["calcPr"] = m.group(0) if m else ""
        out["drawingRows"] = [int(r) for n in names if re.match(r"xl/drawings/drawing\d+\.xml$", n)
                              for r in re.findall(r"<(?:\w+:)?row>(\d+)<", z.read(n).decode("utf-8"))]
        out["drawingOffsets"] = [int(r) for n in names if re.match(r"xl/drawings/drawing\d+\.xml$", n)
                                 for r in re.findall(r"<(?:\w+:)?rowOff>(\d+)<", z.read(n).decode("utf-8"))]
        out["drawingLinks"] = [link for n in names if re.match(r"xl/drawings/drawing\d+\.xml$", n)
                               for link in re.findall(r'textlink="([^"]*)"', z.read(n).decode("utf-8"))]
        out["cameraLinks"] = [link for n in names if re.match(r"xl/drawings/drawing\d+\.xml$", n)
                              for link in re.findall(r'cellRange="([^"]*)"', z.read(n).decode("utf-8"))]
        out["controlLinks"] = [link for n in names if n.startswith("xl/ctrlProps/")
                               for link in re.findall(r'fmlaLink="([^"]*)"', z.read(n).decode("utf-8"))]
        sheet = z.read("xl/worksheets/sheet1.xml").decode("utf-8")
        out["selections"] = [[m.group(1), m.group(2)] for m in re.finditer(
            r'<(?:\w+:)?selection[^>]*?activeCell="([^"]*)"[^>]*?sqref="([^"]*)"', sheet)]
        vml = "".join(z.read(n).decode("latin-1") for n in names if n.endswith(".vml"))
        out["vmlLinks"] = re.findall(r"<(?:\w+:)?FmlaLink>([^<]*)<", vml)
        out["vmlRows"] = [int(r) for r in re.findall(r"<(?:\w+:)?Row>\s*(\d+)", vml)]
        out["vmlAnchorRows"] = [[int(a.split(",")[2]), int(a.split(",")[6])]
                                for a in re.findall(r"<(?:\w+:)?Anchor>([^<]*)<", vml)]
    return out


def stored(ws):
    """The cells the sheet holds, by row and column: iter_rows() would walk
    every cell up to a last row of 1 048 576."""
    return [ws._cells[k] for k in sorted(ws._cells)]


def rules(ws):
    """Validations, conditional formats and links of a sheet, with the
    formulas they hold."""
    conditional = []
    for cf in ws.conditional_formatting:
        for rule in cf.rules:
            limits = [v.val for v in rule.colorScale.cfvo] if rule.colorScale else []
            conditional.append([str(cf.sqref), list(rule.formula or []), [v for v in limits if v is not None]])
    return {
        "validations": [[str(v.sqref), v.formula1] for v in ws.data_validations.dataValidation],
        "conditional": sorted(conditional),
        "links": {c.coordinate: c.hyperlink.location or c.hyperlink.target for c in stored(ws) if c.hyperlink},
    }


def main(path):
    wb = openpyxl.load_workbook(path)
    ws = wb.worksheets[0]
    cells = {}
    for c in stored(ws):
        if c.value is None and not c.has_style:
            continue
        cells[c.coordinate] = {
            "value": value(c.value),
            "type": type(c.value).__name__,
            "format": c.number_format,
            "size": c.font.sz,
            "align": c.alignment.horizontal,
            "fill": c.fill.fgColor.rgb if c.fill is not None and c.fill.fill_type == "solid" else None,
        }
        if isinstance(c.value, str):
            cells[c.coordinate]["hex"] = value(c.value).encode("utf-16-le", "surrogatepass").hex()
    out = {
        "sheet": ws.title,
        "maxRow": ws.max_row,
        "cells": cells,
        "merged": sorted(str(r) for r in ws.merged_cells.ranges),
        "heights": {str(k): d.height for k, d in ws.row_dimensions.items() if d.height},
        "hidden": sorted(k for k, d in ws.column_dimensions.items() if d.hidden),
        "names": {d.name: d.attr_text for d in wb.defined_names.definedName},
        "printArea": ws.print_area,
        "pane": None if ws.sheet_view.pane is None else {
            "xSplit": ws.sheet_view.pane.xSplit or 0, "ySplit": ws.sheet_view.pane.ySplit or 0,
            "topLeftCell": ws.sheet_view.pane.topLeftCell, "state": ws.sheet_view.pane.state},
        "printTitleRows": ws.print_title_rows,
        "tables": {t.displayName: t.ref for t in ws.tables.values()},
        "comments": {c.coordinate: c.comment.text for c in stored(ws) if c.comment},
        "hyperlinks": {c.coordinate: c.hyperlink.location for c in stored(ws) if c.hyperlink and c.hyperlink.location},
        "validations": [str(v.sqref) for v in ws.data_validations.dataValidation],
        "conditional": sorted(str(cf.sqref) for cf in ws.conditional_formatting),
        "autofilter": ws.auto_filter.ref,
        "rowBreaks": [b.id for b in ws.row_breaks.brk],
        "sheets": {s.title: {c.coordinate: value(c.value) for c in stored(s) if c.value is not None}
                   for s in wb.worksheets[1:]},
    }
    out["rules"] = {s.title: rules(s) for s in wb.worksheets}
    out["pivots"] = [[s.title, p.location.ref, p.cache.cacheSource.worksheetSource.sheet,
                      p.cache.cacheSource.worksheetSource.ref, bool(p.cache.refreshOnLoad)]
                     for s in wb.worksheets for p in s._pivots]
    with zipfile.ZipFile(path) as z:
        types = z.read("[Content_Types].xml").decode("utf-8")
    out["isTemplate"] = "template.main+xml" in types
    out["isWorkbook"] = "sheet.main+xml" in types
    out.update(package(path))
    json.dump(out, sys.stdout, ensure_ascii=True)


if __name__ == "__main__":
    main(sys.argv[1])
