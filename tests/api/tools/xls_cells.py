#!/usr/bin/python3
"""Prints what an independent reader sees in a workbook file.

Lines:
  nsheets N
  biff V                       (xlrd's biff_version)
  sheet I NAME
  cell I ROW COL TYPE WRAP VALUE   (xlrd cell type: 1 text, 2 number, ...;
                                    WRAP the XF's text_wrapped; VALUE repr)
  rec I ID ROW COL [RK]        (cell records of sheet I in stream order,
                                from olefile and a plain record walk)
"""
import struct
import sys

import olefile
import xlrd

path = sys.argv[1]
book = xlrd.open_workbook(path, formatting_info=True)
print("nsheets", book.nsheets)
print("biff", book.biff_version)
for i in range(book.nsheets):
    sh = book.sheet_by_index(i)
    print("sheet", i, sh.name)
    for r in range(sh.nrows):
        for c in range(sh.ncols):
            cell = sh.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                continue
            wrap = book.xf_list[cell.xf_index].alignment.text_wrapped
            print("cell", i, r, c, cell.ctype, wrap, repr(cell.value))

ole = olefile.OleFileIO(path)
name = "Workbook" if ole.exists("Workbook") else "Book"
data = ole.openstream(name).read()
CELLS = {0x00FD, 0x0204, 0x027E, 0x0203, 0x0006, 0x0201, 0x00BD, 0x00BE}
pos, sheet = 0, -1
while pos + 4 <= len(data):
    rid, size = struct.unpack_from("<HH", data, pos)
    body = data[pos + 4: pos + 4 + size]
    pos += 4 + size
    if rid == 0x0809 and len(body) >= 4 and struct.unpack_from("<H", body, 2)[0] == 0x10:
        sheet += 1
    if rid in CELLS and len(body) >= 4:
        row, col = struct.unpack_from("<HH", body, 0)
        fields = ["rec", sheet, "0x%04X" % rid, row, col]
        if rid == 0x027E and len(body) >= 10:
            fields.append("0x%08X" % struct.unpack_from("<I", body, 6)[0])
        print(*fields)
