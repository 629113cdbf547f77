#!/usr/bin/env python3
"""Reads a workbook with openpyxl and prints what the registry test checks, as JSON:
cells (coordinate -> text), bold cells, merged ranges, column widths, horizontal page breaks,
orientation, margins, the fonts used and the number formats of the written cells."""
import json
import sys

import openpyxl

wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
cells, bold, fonts, formats, halign = {}, [], set(), set(), {}
for row in ws.iter_rows():
    for c in row:
        if c.value is None:
            continue
        cells[c.coordinate] = c.value
        if c.font.b:
            bold.append(c.coordinate)
        fonts.add("%s %g" % (c.font.name, c.font.sz))
        formats.add(c.number_format)
        if c.alignment.horizontal:
            halign[c.coordinate] = c.alignment.horizontal
print(json.dumps({
    "cells": cells,
    "bold": bold,
    "merged": sorted(str(r) for r in ws.merged_cells.ranges),
    "widths": {k: round(v.width, 2) for k, v in ws.column_dimensions.items() if v.width},
    "breaks": [b.id for b in ws.row_breaks.brk],
    "orientation": ws.page_setup.orientation,
    "margins": [round(ws.page_margins.left, 4), round(ws.page_margins.top, 4)],
    "fonts": sorted(fonts),
    "formats": sorted(formats),
    "halign": halign,
}, ensure_ascii=False))
