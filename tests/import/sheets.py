#!/usr/bin/python3
"""Workbooks for the reader and directory import tests, and an independent count of what they hold.

  sheets.py xls PATH SPEC.json      writes an .xls (xlwt): SPEC is a list of sheets, each a list of rows
  sheets.py xlsx PATH SPEC.json     the same as .xlsx (openpyxl)
  sheets.py oktmo PATH ROWS1 ROWS2  an OKTMO directory workbook of two sheets with ROWS1 and ROWS2 used rows
  sheets.py oktmo-xlsx PATH N       the same directory as a one-sheet .xlsx of N used rows
  sheets.py xlsx-rows PATH N        a one-sheet .xlsx of N rows: row number, code, text
  sheets.py codes PATH              per sheet (xlrd or openpyxl): last row, 11-character codes in column 5
                                    up to row 65500 and beyond it
  sheets.py dbf PATH                the records of a DBF (dbfread, code page 866) as JSON, deleted skipped

A cell of SPEC is a string, a number, or {"date": "YYYY-MM-DD"} / {"number": 12345, "format": "00000000"}.
"""
import datetime
import json
import sys


def cell_value(c):
    if isinstance(c, dict) and "date" in c:
        return datetime.datetime.strptime(c["date"], "%Y-%m-%d"), "DD.MM.YYYY"
    if isinstance(c, dict):
        return c["number"], c.get("format")
    return c, None


def write_xls(path, spec):
    import xlwt
    book = xlwt.Workbook(encoding="utf-8")
    styles = {}
    for n, rows in enumerate(spec):
        sheet = book.add_sheet("Лист%d" % (n + 1))
        for r, row in enumerate(rows):
            for c, cell in enumerate(row):
                if cell is None:
                    continue
                value, fmt = cell_value(cell)
                if fmt:
                    if fmt not in styles:
                        styles[fmt] = xlwt.easyxf(num_format_str=fmt)
                    sheet.write(r, c, value, styles[fmt])
                else:
                    sheet.write(r, c, value)
    book.save(path)


def write_xlsx(path, spec):
    import openpyxl
    book = openpyxl.Workbook()
    book.remove(book.active)
    for n, rows in enumerate(spec):
        sheet = book.create_sheet("Лист%d" % (n + 1))
        for r, row in enumerate(rows):
            for c, cell in enumerate(row):
                if cell is None:
                    continue
                value, fmt = cell_value(cell)
                target = sheet.cell(row=r + 1, column=c + 1, value=value)
                if fmt:
                    target.number_format = fmt
    book.save(path)


def oktmo_rows(count, sheet):
    # a heading row, then codes; every 97th row a code with its leading zero dropped (10 characters)
    rows = [["Раздел", "", "", "", "ОКАТО", "ОКТМО", "", "", "", "ОКТМО2"]]
    for r in range(2, count + 1):
        okato = "%011d" % (92000000000 + sheet * 1000000 + r)
        if r % 97 == 0:
            okato = okato[1:]
        rows.append(["", "", "", "", okato, "%011d" % (92600000000 + sheet * 1000000 + r), "", "", "",
                     "%08d" % (92600000 + r % 1000)])
    return rows


def write_oktmo(path, rows1, rows2):
    import xlwt
    book = xlwt.Workbook(encoding="utf-8")
    for n, count in enumerate((rows1, rows2)):
        sheet = book.add_sheet("Лист%d" % (n + 1))
        for r, row in enumerate(oktmo_rows(count, n + 1)):
            for c, v in enumerate(row):
                if v != "":
                    sheet.write(r, c, v)
    book.save(path)


def write_oktmo_xlsx(path, n):
    import openpyxl
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("Лист1")
    for row in oktmo_rows(n, 1):
        sheet.append([v if v != "" else None for v in row])
    book.save(path)


def write_xlsx_rows(path, n):
    import openpyxl
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("Лист1")
    for r in range(1, n + 1):
        sheet.append([r, "%011d" % (92000000000 + r), "Строка %d" % r])
    book.save(path)


def codes(path):
    out = []
    if path.lower().endswith(".xls"):
        import xlrd
        book = xlrd.open_workbook(path)
        for sheet in book.sheets():
            within = beyond = 0
            for r in range(sheet.nrows):
                v = sheet.cell_value(r, 4) if sheet.ncols > 4 else ""
                if isinstance(v, float):
                    v = str(int(v)) if v == int(v) else repr(v)
                if len(str(v)) == 11:
                    if r + 1 <= 65500:
                        within += 1
                    else:
                        beyond += 1
            out.append({"last": sheet.nrows, "within": within, "beyond": beyond})
    else:
        import openpyxl
        book = openpyxl.load_workbook(path, read_only=True)
        for sheet in book.worksheets:
            within = beyond = last = 0
            for r, row in enumerate(sheet.iter_rows(values_only=True), start=1):
                last = r
                v = row[4] if len(row) > 4 else None
                if isinstance(v, float) and v == int(v):
                    v = int(v)
                if v is not None and len(str(v)) == 11:
                    if r <= 65500:
                        within += 1
                    else:
                        beyond += 1
            out.append({"last": last, "within": within, "beyond": beyond})
    print(json.dumps(out))


def dbf(path):
    import dbfread
    rows = []
    for rec in dbfread.DBF(path, encoding="cp866", char_decode_errors="strict"):
        cells = []
        for v in rec.values():
            if v is None:
                cells.append("")
            elif isinstance(v, datetime.date):
                cells.append(v.strftime("%d.%m.%Y"))
            elif isinstance(v, float):
                cells.append(str(int(v)) if v == int(v) else repr(v))
            else:
                cells.append(str(v).rstrip())
        rows.append(cells)
    print(json.dumps(rows, ensure_ascii=False))


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "xls":
        write_xls(sys.argv[2], json.load(open(sys.argv[3], encoding="utf-8")))
    elif what == "xlsx":
        write_xlsx(sys.argv[2], json.load(open(sys.argv[3], encoding="utf-8")))
    elif what == "oktmo":
        write_oktmo(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif what == "oktmo-xlsx":
        write_oktmo_xlsx(sys.argv[2], int(sys.argv[3]))
    elif what == "xlsx-rows":
        write_xlsx_rows(sys.argv[2], int(sys.argv[3]))
    elif what == "codes":
        codes(sys.argv[2])
    elif what == "dbf":
        dbf(sys.argv[2])
    else:
        sys.exit("unknown command " + what)
