#!/usr/bin/python3
"""Makes templates as operators edit them, with openpyxl (another generator
than ours), for the exporter's tests:

  full.xlsx    formulas (a total over the data rows, shared formulas above and
               below the insertion row, a named cell, a second sheet naming the
               first), print area and titles, a table, a note, an internal
               hyperlink, a validation, a conditional format, a filter, a page
               break, a drawn shape and a calculation chain;
  bare.xlsx    the same sheet as another generator writes it: elements with a
               namespace prefix, shared strings, no dimension, rows and most cells
               without numbers.

Data rows are 5 and 6; the tests insert rows at 6.
  make_templates.py OUTDIR"""
import io
import os
import re
import sys
import zipfile

import openpyxl
from openpyxl.comments import Comment
from openpyxl.formatting.rule import CellIsRule
from openpyxl.styles import PatternFill
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.hyperlink import Hyperlink
from openpyxl.worksheet.pagebreak import Break
from openpyxl.worksheet.table import Table

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def workbook():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"] = "Отчёт"
    for col, title in zip("ABCD", ["Дата", "Номер", "Имя", "Сумма"]):
        ws[col + "4"] = title
    ws["G4"] = 7
    ws["G5"] = 8
    ws["A5"], ws["D5"] = "tpl", 1
    ws["A6"], ws["D6"] = "tpl", 2
    ws["F5"] = "=G4+1"      # made shared over F5:F6 below
    ws["F6"] = "=G5+1"
    ws["A7"] = "Итого"
    ws["D7"] = "=SUM(D5:D6)"
    ws["H7"] = "=Total*1"
    ws["D8"] = 10
    ws["D9"] = 20
    ws["C9"] = "=D7*2"      # shared over C9:C11
    ws["C10"] = "=D8*2"
    ws["C11"] = "=D9*2"
    ws["B9"].comment = Comment("Проверено", "pricel")
    ws["A12"] = "к итогу"
    ws["A12"].hyperlink = Hyperlink(ref="A12", location="Data!D7")
    ws["A13"], ws["B13"] = "Name", "Value"
    ws["A14"], ws["B14"] = "a", 1
    ws["A15"], ws["B15"] = "b", 2
    ws.add_table(Table(displayName="T1", ref="A13:B15"))
    ws["B16"] = "=SUM(B14:B15)"
    ws["C16"] = "=SUM(T1[Value])"   # LibreOffice 7.4 reads no structured references
    ws["A18"] = "Подпись"
    wb.defined_names.append(DefinedName("Total", attr_text="Data!$D$7"))
    ws.print_area = "A1:H16"
    ws.print_title_rows = "4:4"
    dv = DataValidation(type="whole", operator="greaterThanOrEqual", formula1="0")
    dv.add("D5:D6")
    ws.add_data_validation(dv)
    ws.conditional_formatting.add("D5:D6", CellIsRule(operator="greaterThan", formula=["$D$7"],
                                                      fill=PatternFill("solid", fgColor="FFC7CE")))
    ws.auto_filter.ref = "A4:D6"
    ws.row_breaks.append(Break(id=12))
    other = wb.create_sheet("Summary")
    other["A1"] = "=Data!D7"
    other["A2"] = "=SUM(Data!D5:D6)"
    buffer = io.BytesIO()
    wb.save(buffer)
    return buffer.getvalue()


def share(sheet, master, children, ref):
    """Turns the formulas of `master` and `children` into one shared formula."""
    si = str(len(re.findall(r't="shared" ref=', sheet)))
    sheet = re.sub(r'(<c r="%s"[^>]*>)<f>' % master, r'\1<f t="shared" ref="%s" si="%s">' % (ref, si), sheet)
    for child in children:
        sheet = re.sub(r'(<c r="%s"[^>]*>)<f>[^<]*</f>' % child, r'\1<f t="shared" si="%s"/>' % si, sheet)
    return sheet


DRAWING = ('<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
           'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><xdr:twoCellAnchor>'
           '<xdr:from><xdr:col>5</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>16</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>'
           '<xdr:to><xdr:col>7</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>18</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>'
           '<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="2" name="Печать"/><xdr:cNvSpPr/></xdr:nvSpPr>'
           '<xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1000000" cy="400000"/></a:xfrm>'
           '<a:prstGeom prst="ellipse"><a:avLst/></a:prstGeom></xdr:spPr></xdr:sp><xdr:clientData/>'
           '</xdr:twoCellAnchor></xdr:wsDr>')


def edit(data, bare):
    src = zipfile.ZipFile(io.BytesIO(data))
    parts = {n: src.read(n) for n in src.namelist()}
    sheet = parts["xl/worksheets/sheet1.xml"].decode()
    sheet = share(sheet, "F5", ["F6"], "F5:F6")
    sheet = share(sheet, "C9", ["C10", "C11"], "C9:C11")
    # A drawn shape below the insertion row.
    sheet = sheet.replace("<legacyDrawing", '<drawing xmlns:r="%s" r:id="rIdShape"/><legacyDrawing' % REL)
    parts["xl/drawings/drawing1.xml"] = DRAWING.encode()
    rels = parts["xl/worksheets/_rels/sheet1.xml.rels"].decode()
    parts["xl/worksheets/_rels/sheet1.xml.rels"] = rels.replace(
        "</Relationships>", '<Relationship Id="rIdShape" Type="%s/drawing" Target="../drawings/drawing1.xml"/>'
        '</Relationships>' % REL).encode()
    types = parts["[Content_Types].xml"].decode()
    types = types.replace("</Types>", '<Override PartName="/xl/drawings/drawing1.xml" '
                          'ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>'
                          '<Override PartName="/xl/calcChain.xml" '
                          'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>')
    # A calculation chain as a spreadsheet program leaves it.
    parts["xl/calcChain.xml"] = ('<calcChain xmlns="%s"><c r="D7" i="1"/><c r="C9" i="1"/><c r="H7" i="1"/></calcChain>'
                                 % MAIN).encode()
    # The note's box as a spreadsheet program anchors it (column, offset, row, offset twice).
    vml = parts["xl/drawings/commentsDrawing1.vml"].decode()
    parts["xl/drawings/commentsDrawing1.vml"] = re.sub(
        r"<(\w+):AutoFill>", r"<\1:Anchor>2, 15, 7, 10, 4, 15, 11, 4</\1:Anchor><\1:AutoFill>", vml, 1).encode()
    wbrels = parts["xl/_rels/workbook.xml.rels"].decode()
    wbrels = wbrels.replace("</Relationships>", '<Relationship Id="rIdChain" Type="%s/calcChain" '
                            'Target="calcChain.xml"/></Relationships>' % REL)
    # The exporter must ask for recalculation itself; the bare one has no settings at all.
    book = parts["xl/workbook.xml"].decode().replace(' fullCalcOnLoad="1"', "")
    if bare:
        book = re.sub(r"<calcPr[^>]*/>", "", book)
    parts["xl/workbook.xml"] = book.encode()
    if bare:
        # Shared strings instead of inline ones.
        strings = []

        def to_shared(m):
            strings.append(m.group(2))
            return '%s t="s"><v>%d</v></c>' % (m.group(1), len(strings) - 1)
        sheet = re.sub(r'(<c r="[A-Z]+[0-9]+"[^>]*?) t="inlineStr"><is><t>([^<]*)</t></is></c>', to_shared, sheet)
        parts["xl/sharedStrings.xml"] = ('<sst xmlns="%s" count="%d" uniqueCount="%d">%s</sst>' % (
            MAIN, len(strings), len(strings), "".join("<si><t>%s</t></si>" % s for s in strings))).encode()
        types = types.replace("</Types>", '<Override PartName="/xl/sharedStrings.xml" '
                              'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
        wbrels = wbrels.replace("</Relationships>", '<Relationship Id="rIdStrings" Type="%s/sharedStrings" '
                                'Target="sharedStrings.xml"/></Relationships>' % REL)
        # No dimension; every row written, none numbered.
        sheet = re.sub(r'<dimension [^>]*/>', '', sheet)
        rows, last = [], 0
        for m in re.finditer(r'<row r="([0-9]+)"([^>]*)>(.*?)</row>|<row r="([0-9]+)"([^>]*)/>', sheet):
            number = int(m.group(1) or m.group(4))
            rows.extend(["<row/>"] * (number - last - 1))
            rows.append("<row%s>%s</row>" % (m.group(2) or m.group(5) or "", m.group(3) or ""))
            last = number
        sheet = re.sub(r'<sheetData>.*</sheetData>', lambda m: "<sheetData>" + "".join(rows) + "</sheetData>", sheet, flags=re.S)
        # Cells that follow their left neighbour carry no reference either.
        def unnumber(row):
            previous = [0]

            def cell(m):
                letters = re.match(r"[A-Z]+", m.group(1)).group(0)
                column = 0
                for ch in letters:
                    column = column * 26 + ord(ch) - 64
                keep = column != previous[0] + 1
                previous[0] = column
                return m.group(0) if keep else "<c"
            return re.sub(r'<c r="([A-Z]+[0-9]+)"', cell, row.group(0))
        sheet = re.sub(r"<row[ >].*?</row>", unnumber, sheet)
        # Every element of the sheet with a prefix.
        sheet = sheet.replace('xmlns="%s"' % MAIN, 'xmlns:x="%s"' % MAIN, 1)
        sheet = re.sub(r'<(/?)([A-Za-z][A-Za-z0-9]*)(?=[\s/>])', r'<\1x:\2', sheet)
    parts["xl/worksheets/sheet1.xml"] = sheet.encode()
    parts["[Content_Types].xml"] = types.encode()
    parts["xl/_rels/workbook.xml.rels"] = wbrels.encode()
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name in ["[Content_Types].xml"] + [n for n in parts if n != "[Content_Types].xml"]:
            z.writestr(name, parts[name])
    return out.getvalue()


def main(folder):
    data = workbook()
    for name, bare in (("full.xlsx", False), ("bare.xlsx", True)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(edit(data, bare))


if __name__ == "__main__":
    main(sys.argv[1])
