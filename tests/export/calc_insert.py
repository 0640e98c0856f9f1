#!/usr/bin/python3
"""Opens workbooks in LibreOffice Calc (headless, through UNO), optionally
inserts whole rows into the first sheet as Calc's own "insert rows" does,
recalculates, and prints what every sheet shows, as JSON:

  calc_insert.py PROFILEDIR JOB.json

JOB.json: [{"file": PATH, "row": R, "count": N}, ...]; "row" (1-based, rows
go in above it) and "count" may be left out to only open the book. With
"view": true the rows go in as the operator inserts them (the rows selected,
then Calc's "Insert Rows Above"), and the book also has "@view": the first
sheet's frozen panes after it, {"frozen", "splitRow", "splitColumn",
"bottomRow", "rightColumn"} (rows and columns counted from 0; bottomRow and
rightColumn the first shown below and right of the split).
Output: {PATH: {SHEET: {"A1": [formula or value, shown text], ...}}}."""
import json
import os
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def main():
    profile, job = sys.argv[1], json.load(open(sys.argv[2]))
    pipe = "pricel%d" % os.getpid()
    office = subprocess.Popen(["soffice", "-env:UserInstallation=file://" + os.path.abspath(profile),
                               "--headless", "--invisible", "--norestore", "--nologo",
                               "--accept=pipe,name=%s;urp;" % pipe],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        ctx = None
        for _ in range(600):
            try:
                ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                if office.poll() is not None:
                    raise SystemExit("soffice ended")
                time.sleep(0.1)
        if ctx is None:
            raise SystemExit("soffice did not answer")
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        dispatcher = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.DispatchHelper", ctx)
        out = {}
        for item in job:
            url = uno.systemPathToFileUrl(os.path.abspath(item["file"]))
            doc = desktop.loadComponentFromURL(url, "_blank", 0, (prop("Hidden", True),))
            if doc is None:
                raise SystemExit("cannot open " + item["file"])
            sheets = doc.Sheets
            view = None
            if item.get("view"):
                controller = doc.CurrentController
                if item.get("count", 0) > 0:
                    first = sheets.getByIndex(0)
                    controller.select(first.getCellRangeByPosition(0, item["row"] - 1, 0,
                                                                    item["row"] + item["count"] - 2))
                    dispatcher.executeDispatch(controller.Frame, ".uno:InsertRowsBefore", "", 0, ())
                data = doc.getViewData().getByIndex(0)
                tables = [p.Value for p in data if p.Name == "Tables"][0]
                settings = {p.Name: p.Value for p in tables.getByName(sheets.getByIndex(0).Name)}
                view = {"frozen": bool(controller.hasFrozenPanes()), "splitRow": controller.getSplitRow(),
                        "splitColumn": controller.getSplitColumn(),
                        "bottomRow": settings.get("PositionBottom", 0), "rightColumn": settings.get("PositionRight", 0)}
            elif item.get("count", 0) > 0:
                sheets.getByIndex(0).Rows.insertByIndex(item["row"] - 1, item["count"])
            doc.calculateAll()
            book = {}
            if view is not None:
                book["@view"] = view
            for i in range(sheets.Count):
                sheet = sheets.getByIndex(i)
                cursor = sheet.createCursor()
                cursor.gotoEndOfUsedArea(False)
                end = cursor.RangeAddress
                cells = {}
                for r in range(end.EndRow + 1):
                    for c in range(end.EndColumn + 1):
                        cell = sheet.getCellByPosition(c, r)
                        shown = cell.String
                        formula = cell.Formula
                        if shown or formula:
                            name = sheet.getCellByPosition(c, r).AbsoluteName.split(".")[-1].replace("$", "")
                            cells[name] = [formula, shown]
                book[sheet.Name] = cells
            out[item["file"]] = book
            doc.close(True)
        json.dump(out, sys.stdout, ensure_ascii=False)
    finally:
        try:
            desktop.terminate()
        except Exception:
            pass
        try:
            office.wait(30)
        except subprocess.TimeoutExpired:
            office.kill()


if __name__ == "__main__":
    main()
