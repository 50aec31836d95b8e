#!/usr/bin/python3
"""xls_cells.py FILE [SHEET]

What xlrd (formatting_info=True) sees in one sheet of a workbook, one line
per cell that is not empty (blank cells with a format included), in
row-then-column order, fields separated by tabs:
  cell ROW COL CTYPE XF BOLD VALUE
CTYPE is xlrd's: 1 text, 2 number, 3 date, 4 boolean, 5 error, 6 blank;
BOLD 1 when the font weight is 700 or more; VALUE the text as it is, a number as Python's repr.  Then one
line per FORMULA record of the sheet (a plain record walk of the stream
read with olefile):
  formula ROW COL
"""
import struct
import sys

import olefile
import xlrd

path = sys.argv[1]
index = int(sys.argv[2]) if len(sys.argv) > 2 else 0
book = xlrd.open_workbook(path, formatting_info=True)
sh = book.sheet_by_index(index)
for r in range(sh.nrows):
    for c in range(sh.ncols):
        cell = sh.cell(r, c)
        if cell.ctype == xlrd.XL_CELL_EMPTY:
            continue
        font = book.font_list[book.xf_list[cell.xf_index].font_index]
        value = cell.value if isinstance(cell.value, str) else repr(cell.value)
        print("cell", r, c, cell.ctype, cell.xf_index, int(font.weight >= 700), value, sep="\t")

ole = olefile.OleFileIO(path)
data = ole.openstream("Workbook" if ole.exists("Workbook") else "Book").read()
pos, sheet = 0, -1
while pos + 4 <= len(data):
    rid, size = struct.unpack_from("<HH", data, pos)
    body = data[pos + 4: pos + 4 + size]
    pos += 4 + size
    if rid == 0x0809 and len(body) >= 4 and struct.unpack_from("<H", body, 2)[0] == 0x10:
        sheet += 1
    if rid == 0x0006 and sheet == index and len(body) >= 4:
        print("formula", *struct.unpack_from("<HH", body, 0), sep="\t")
