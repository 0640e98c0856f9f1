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
               without numbers;
  ends.xlsx, sheets.xlsx, anchors.xlsx, styles.xlsx, pivot.xlsx, bands.xlsx,
  forms.xlsx, links.xlsx
               one thing each that a spreadsheet program keeps when it inserts
               rows (see their functions).

Data rows are 5 and 6; the tests insert rows at 6.
  make_templates.py OUTDIR"""
import io
import os
import re
import sys
import zipfile

import openpyxl
from openpyxl.comments import Comment
from openpyxl.formatting.rule import CellIsRule, ColorScaleRule, FormulaRule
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


def base(title="Лист1"):
    """The first sheet of the templates below: data rows 5 and 6, a total in D7."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = title
    ws["A1"] = "Отчёт"
    for col, head in zip("ABCD", ["Дата", "Номер", "Имя", "Сумма"]):
        ws[col + "4"] = head
    ws["A5"], ws["D5"] = "tpl", 1
    ws["A6"], ws["D6"] = "tpl", 2
    ws["A7"], ws["D7"] = "Итого", "=SUM(D5:D6)"
    return wb, ws


def package(wb):
    buffer = io.BytesIO()
    wb.save(buffer)
    src = zipfile.ZipFile(io.BytesIO(buffer.getvalue()))
    return {n: src.read(n) for n in src.namelist()}


def save(parts, path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name in ["[Content_Types].xml"] + [n for n in parts if n != "[Content_Types].xml"]:
            z.writestr(name, parts[name])


def ends():
    """References that reach the sheet's last row, a last row with only a
    height and a formatted cell, a page break just above the insertion row."""
    wb, ws = base()
    ws["D9"] = 100
    ws["F3"] = "=SUM(D5:D1048576)"
    ws["G3"] = "=SUM(D8:D1048576)"
    ws["H3"] = "=SUM(ToEnd)"
    wb.defined_names.append(DefinedName("ToEnd", attr_text="Лист1!$D$5:$D$1048576"))
    ws.print_area = "A1:H1048576"
    dv = DataValidation(type="whole", operator="greaterThanOrEqual", formula1="0")
    dv.add("D5:D1048576")
    ws.add_data_validation(dv)
    ws.conditional_formatting.add("C8:C1048576", CellIsRule(operator="greaterThan", formula=["$D$7"],
                                                            fill=PatternFill("solid", fgColor="FFC7CE")))
    ws.auto_filter.ref = "A4:D1048576"
    ws.row_breaks.append(Break(id=5))  # above row 6
    ws.row_dimensions[1048576].height = 20
    ws["B1048576"].fill = PatternFill("solid", fgColor="D9D9D9")
    other = wb.create_sheet("Итоги")
    other["A1"] = "=SUM(Лист1!D5:D1048576)"
    return package(wb)


def sheets():
    """A second sheet as a spreadsheet program leaves it: formulas with their
    stored results, a filled-down (shared) formula, a validation and
    conditional formats naming the first sheet, links inside the workbook
    written as relationships; a colour scale on the first sheet with a
    limit given as a formula."""
    wb, ws = base()
    ws["A12"] = "к итогу"
    ws["A12"].hyperlink = "#Лист1!D7"
    ws.conditional_formatting.add("D5:D6", ColorScaleRule(start_type="formula", start_value="$D$7",
                                                          start_color="FFFFFF", end_type="max", end_color="FF0000"))
    other = wb.create_sheet("Итоги")
    other["A1"] = "=Лист1!D7"
    other["A2"] = "=SUM(Лист1!D5:D6)"
    for row in (1, 2, 3):
        other["B%d" % row] = "=Лист1!D%d*1" % (row + 4)  # made shared over B1:B3 below
    other["B4"] = "=SUM(B1:B3)"
    other["A5"] = "к итогу"
    other["A5"].hyperlink = "#Лист1!D7"
    dv = DataValidation(type="whole", operator="lessThanOrEqual", formula1="Лист1!$D$7")
    dv.add("C1")
    other.add_data_validation(dv)
    other.conditional_formatting.add("A1", FormulaRule(formula=["Лист1!$D$7>0"], fill=PatternFill("solid", fgColor="FFC7CE")))
    other.conditional_formatting.add("B1:B3", ColorScaleRule(start_type="formula", start_value="Лист1!$D$6",
                                                             start_color="FFFFFF", end_type="max", end_color="FF0000"))
    parts = package(wb)
    sheet = parts["xl/worksheets/sheet2.xml"].decode()
    sheet = share(sheet, "B1", ["B2", "B3"], "B1:B3")
    # The results the template had, stored as a spreadsheet program stores them.
    sheet = re.sub(r"(<c r=\"[A-Z]+[0-9]+\"[^>]*>)(<f[^>]*>[^<]*</f>|<f[^>]*/>)(<v>[^<]*</v>|<v/>)?", r"\1\2<v>999</v>", sheet)
    parts["xl/worksheets/sheet2.xml"] = sheet.encode()
    return parts


def anchors():
    """Drawn objects beside the data rows, one of each anchor: moved and sized
    with the cells, moved only, fixed to the page; and one moved only below.
    Row 6, whose formats the inserted rows take, is twice as high as the rest."""
    wb, ws = base()
    ws.row_dimensions[6].height = 30
    parts = package(wb)
    def anchor(edit_as, first, last, shape_id):
        return ('<xdr:twoCellAnchor%s><xdr:from><xdr:col>6</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>%d</xdr:row>'
                '<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>8</xdr:col><xdr:colOff>0</xdr:colOff>'
                '<xdr:row>%d</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:sp macro="" textlink="">'
                '<xdr:nvSpPr><xdr:cNvPr id="%d" name="s%d"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr>'
                '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:sp><xdr:clientData/>'
                '</xdr:twoCellAnchor>' % (' editAs="%s"' % edit_as if edit_as else "", first, last, shape_id, shape_id))
    parts["xl/drawings/drawing1.xml"] = (
        '<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
        'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
        + anchor(None, 2, 15, 2) + anchor("oneCell", 2, 15, 3) + anchor("absolute", 8, 10, 4)
        + anchor("oneCell", 9, 12, 5) + '</xdr:wsDr>').encode()
    sheet = parts["xl/worksheets/sheet1.xml"].decode()
    parts["xl/worksheets/sheet1.xml"] = sheet.replace(
        "</worksheet>", '<drawing xmlns:r="%s" r:id="rIdShape"/></worksheet>' % REL).encode()
    parts["xl/worksheets/_rels/sheet1.xml.rels"] = (
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rIdShape" Type="%s/drawing" Target="../drawings/drawing1.xml"/></Relationships>' % REL).encode()
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].decode().replace(
        "</Types>", '<Override PartName="/xl/drawings/drawing1.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/></Types>').encode()
    return parts


def styles():
    """Columns with a grey format, the title cell written with the default
    format (s="0") as a spreadsheet program writes it."""
    wb, ws = base()
    grey = openpyxl.styles.NamedStyle(name="grey", fill=PatternFill("solid", fgColor="D9D9D9"))
    for col in "ABCD":
        ws.column_dimensions[col].fill = grey.fill
    parts = package(wb)
    sheet = parts["xl/worksheets/sheet1.xml"].decode()
    sheet = re.sub(r'<c r="A1"( t="[a-zA-Z]+")?>', lambda m: '<c r="A1" s="0"%s>' % (m.group(1) or ""), sheet)
    parts["xl/worksheets/sheet1.xml"] = sheet.encode()
    return parts


def bands():
    """A column with a format of its own (B: two decimals on green) and a row
    with one (9: 16-point type), as <col style> and <row s customFormat>; A5
    has a cell format of its own (bold)."""
    wb, ws = base()
    ws.column_dimensions["B"].number_format = "0.00"
    ws.column_dimensions["B"].fill = PatternFill("solid", fgColor="C6EFCE")
    ws.row_dimensions[9].font = openpyxl.styles.Font(size=16)
    ws["A5"].font = openpyxl.styles.Font(bold=True)
    return package(wb)


def pivot():
    """A pivot table on a sheet of its own that sums the amounts of the data
    rows (A4:D6 of the first sheet), its output as the template left it."""
    wb, ws = base()
    table = wb.create_sheet("Сводная")
    table["A1"], table["A2"] = "Сумма", 999
    parts = package(wb)
    parts["xl/workbook.xml"] = parts["xl/workbook.xml"].decode().replace(
        "</workbook>", '<pivotCaches><pivotCache xmlns:r="%s" cacheId="1" r:id="rIdCache"/></pivotCaches></workbook>'
        % REL).encode()
    parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].decode().replace(
        "</Relationships>", '<Relationship Id="rIdCache" Type="%s/pivotCacheDefinition" '
        'Target="pivotCache/pivotCacheDefinition1.xml"/></Relationships>' % REL).encode()
    fields = "".join('<cacheField name="%s" numFmtId="0"><sharedItems%s/></cacheField>' % (name, items)
                     for name, items in (("Дата", ""), ("Номер", ""), ("Имя", ""),
                                         ("Сумма", ' containsSemiMixedTypes="0" containsString="0" containsNumber="1"'
                                                   ' containsInteger="1" minValue="1" maxValue="2"')))
    parts["xl/pivotCache/pivotCacheDefinition1.xml"] = (
        '<pivotCacheDefinition xmlns="%s" saveData="0" refreshedVersion="3" createdVersion="3" '
        'minRefreshableVersion="3" recordCount="2"><cacheSource type="worksheet">'
        '<worksheetSource ref="A4:D6" sheet="Лист1"/></cacheSource><cacheFields count="4">%s</cacheFields>'
        '</pivotCacheDefinition>' % (MAIN, fields)).encode()
    parts["xl/pivotTables/pivotTable1.xml"] = (
        '<pivotTableDefinition xmlns="%s" name="P1" cacheId="1" dataCaption="Значения" updatedVersion="3" '
        'minRefreshableVersion="3" createdVersion="3" outline="1" outlineData="1">'
        '<location ref="A1:A2" firstHeaderRow="1" firstDataRow="1" firstDataCol="0"/><pivotFields count="4">'
        '<pivotField showAll="0"/><pivotField showAll="0"/><pivotField showAll="0"/>'
        '<pivotField dataField="1" showAll="0"/></pivotFields><dataFields count="1">'
        '<dataField name="Сумма" fld="3" baseField="0" baseItem="0"/></dataFields></pivotTableDefinition>' % MAIN).encode()
    parts["xl/pivotTables/_rels/pivotTable1.xml.rels"] = (
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="%s/pivotCacheDefinition" Target="../pivotCache/pivotCacheDefinition1.xml"/>'
        '</Relationships>' % REL).encode()
    parts["xl/worksheets/_rels/sheet2.xml.rels"] = (
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="%s/pivotTable" Target="../pivotTables/pivotTable1.xml"/>'
        '</Relationships>' % REL).encode()
    kind = "application/vnd.openxmlformats-officedocument.spreadsheetml."
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].decode().replace(
        "</Types>", '<Override PartName="/xl/pivotCache/pivotCacheDefinition1.xml" ContentType="%spivotCacheDefinition+xml"/>'
        '<Override PartName="/xl/pivotTables/pivotTable1.xml" ContentType="%spivotTable+xml"/></Types>'
        % (kind, kind)).encode()
    return parts

# Every form a reference takes in a formula, on the first sheet (row 2) and on
# another; the tests compare what Calc computes from the exporter's book with
# what it computes after its own insert of the same rows.
FORMS = [
    "SUM(Лист1!F5:Лист1!F6)",
    "SUM('Лист1'!F5:'Лист1'!F6)",
    "SUM(Лист1!F5:F6:G6)",
    "SUM(F5:F6:G6)",
    "SUM(F4:F5:F9)",
    "ROWS(Лист1!F5:Лист1!F6)",
    "ROWS(F6:F7:G5)",
    "SUM(F4:F9 F6:G6)",
    "SUM(Лист1!F4:Лист1!F9 Лист1!F6:Лист1!G6)",
    "SUM(Лист1!$8:$9)",
    "SUM(10:11)",
    "SUM($F:$F)",
    "SUM(Лист1!F:G)",
    "SUM(Лист1:Итоги!F6)",
    "SUM(F$6:$G7)",
    "SUM(Лист1!$F$10:Лист1!$F$11)",
    "SUM(F7:F1048576)",
    "SUM(Лист1!F6:F1048576)",
    "ROWS(Лист1!F5:Лист1!F6:Лист1!G7)",
]


def forms():
    wb, ws = base()
    for r in range(1, 13):
        if r != 2:
            ws.cell(r, 6, r * 1.5)
            ws.cell(r, 7, r * 10)
    other = wb.create_sheet("Итоги")
    for i, form in enumerate(FORMS):
        ws.cell(2, 8 + i, "=" + form)
        # On the other sheet the first reference of each names the first sheet.
        other.cell(1 + i, 1, "=" + (form if "Лист1" in form else form.replace("(", "(Лист1!", 1)))
    return package(wb)


def links():
    """What points at cells from elsewhere than a formula, and objects around
    the insertion row: a picture whose bottom edge lies on the insertion row
    (rows 2 to 5), a chart over the data rows (4 to 8), a text box linked to
    the total D7, a linked picture of D5:D7, a form control's cell link (a newer and a legacy one), a
    note on B9 whose box starts above the insertion row, a selection with its
    active cell below it, and a table with a totals row and a calculated
    column E over the data rows."""
    wb, ws = base()
    ws["E4"] = "Двойная"
    ws["E5"], ws["E6"] = "=D5*2", "=D6*2"
    ws["E7"] = "=SUBTOTAL(109,E5:E6)"
    ws.add_table(Table(displayName="T2", ref="A4:E7", totalsRowCount=1))
    ws["B9"].comment = Comment("Проверено", "pricel")
    parts = package(wb)

    def anchor(first, last, body):
        return ('<xdr:twoCellAnchor><xdr:from><xdr:col>6</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>%d</xdr:row>'
                '<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>8</xdr:col><xdr:colOff>0</xdr:colOff>'
                '<xdr:row>%d</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>%s<xdr:clientData/></xdr:twoCellAnchor>'
                % (first, last, body))

    def shape(i, link):
        return ('<xdr:sp macro="" textlink="%s"><xdr:nvSpPr><xdr:cNvPr id="%d" name="s%d"/><xdr:cNvSpPr/></xdr:nvSpPr>'
                '<xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:sp>' % (link, i, i))
    parts["xl/drawings/drawing1.xml"] = (
        '<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
        'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
        + anchor(1, 5, shape(2, "")) + anchor(3, 8, shape(3, "")) + anchor(10, 12, shape(4, "$D$7"))
        + anchor(13, 14, shape(5, "").replace(
            "</a:prstGeom>", '</a:prstGeom><a:extLst><a:ext uri="{84589F7E-364E-4C9E-8A38-B11213B215E9}">'
            '<a14:cameraTool xmlns:a14="http://schemas.microsoft.com/office/drawing/2010/main" '
            'cellRange="Лист1!$D$5:$D$7" spid=""/></a:ext></a:extLst>'))
        + '</xdr:wsDr>').encode()
    parts["xl/ctrlProps/ctrlProp1.xml"] = (
        '<formControlPr xmlns="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main" '
        'objectType="CheckBox" fmlaLink="$D$7" lockText="1"/>').encode()
    sheet = parts["xl/worksheets/sheet1.xml"].decode()
    sheet = re.sub(r"<selection [^>]*/>", "", sheet)
    sheet = re.sub(r"<sheetView ([^>]*)/>", r'<sheetView \1><selection activeCell="B8" sqref="B8:C9"/></sheetView>', sheet)
    if "activeCell" not in sheet:
        sheet = re.sub(r"(<sheetView [^>]*>)", r'\1<selection activeCell="B8" sqref="B8:C9"/>', sheet, 1)
    sheet = sheet.replace("<legacyDrawing", '<drawing xmlns:r="%s" r:id="rIdShape"/><legacyDrawing' % REL)
    parts["xl/worksheets/sheet1.xml"] = sheet.encode()
    rels = parts["xl/worksheets/_rels/sheet1.xml.rels"].decode()
    parts["xl/worksheets/_rels/sheet1.xml.rels"] = rels.replace(
        "</Relationships>", '<Relationship Id="rIdShape" Type="%s/drawing" Target="../drawings/drawing1.xml"/>'
        '<Relationship Id="rIdCtrl" Type="%s/ctrlProp" Target="../ctrlProps/ctrlProp1.xml"/></Relationships>'
        % (REL, REL)).encode()
    types = parts["[Content_Types].xml"].decode()
    parts["[Content_Types].xml"] = types.replace(
        "</Types>", '<Override PartName="/xl/drawings/drawing1.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>'
        '<Override PartName="/xl/ctrlProps/ctrlProp1.xml" ContentType="application/vnd.ms-excel.controlproperties+xml"/>'
        '</Types>').encode()
    # The note's box from row 3 to 6 (from 0), its cell in row 8; a legacy
    # check box beside it linked to D7, from row 3 to 9.
    vml = parts["xl/drawings/commentsDrawing1.vml"].decode()
    vml = re.sub(r"<(\w+):AutoFill>", r"<\1:Anchor>2, 15, 3, 10, 4, 15, 6, 4</\1:Anchor><\1:AutoFill>", vml, 1)
    checkbox = ('<v:shape xmlns:v="urn:schemas-microsoft-com:vml" id="_x0000_s9999" type="#_x0000_t201" '
                'style="position:absolute"><x:ClientData xmlns:x="urn:schemas-microsoft-com:office:excel" '
                'ObjectType="Checkbox"><x:Anchor>9, 0, 3, 0, 10, 0, 9, 0</x:Anchor><x:FmlaLink>$D$7</x:FmlaLink>'
                '</x:ClientData></v:shape>')
    parts["xl/drawings/commentsDrawing1.vml"] = vml.replace("</xml>", checkbox + "</xml>").encode()
    # The table's calculated column, as written for its first data row.
    table = [n for n in parts if re.match(r"xl/tables/table\d+\.xml$", n)][0]
    parts[table] = re.sub(r'<tableColumn id="5" name="Двойная"\s*/>',
                          '<tableColumn id="5" name="Двойная"><calculatedColumnFormula>D5*2</calculatedColumnFormula>'
                          '</tableColumn>', parts[table].decode()).encode()
    return parts


def frozen(cell):
    """The first sheet's rows above `cell`'s row (and columns left of it) frozen."""
    def make():
        wb, ws = base()
        ws.freeze_panes = cell
        return package(wb)
    return make


def main(folder):
    data = workbook()
    for name, bare in (("full.xlsx", False), ("bare.xlsx", True)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(edit(data, bare))
    for name, make in (("ends.xlsx", ends), ("sheets.xlsx", sheets), ("anchors.xlsx", anchors), ("styles.xlsx", styles),
                       ("pivot.xlsx", pivot), ("bands.xlsx", bands), ("forms.xlsx", forms), ("links.xlsx", links),
                       ("frozen-b5.xlsx", frozen("B5")), ("frozen-a7.xlsx", frozen("A7"))):
        save(make(), os.path.join(folder, name))


if __name__ == "__main__":
    main(sys.argv[1])
