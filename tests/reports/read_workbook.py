#!/usr/bin/env python3
"""Reads a workbook with openpyxl and prints, as JSON, every sheet in order: its name, its cells
(coordinate -> text) and its merged ranges."""
import json
import sys

import openpyxl

wb = openpyxl.load_workbook(sys.argv[1])
sheets = []
for ws in wb.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is not None:
                cells[c.coordinate] = c.value
    sheets.append({"name": ws.title, "cells": cells,
                   "merged": sorted(str(r) for r in ws.merged_cells.ranges)})
print(json.dumps(sheets, ensure_ascii=False))
