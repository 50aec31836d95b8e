#!/usr/bin/python3
"""interop_facts: what xlrd and olefile see in a workbook, as key=value lines.

Usage: interop_facts.py FILE.xls

Keys (S sheet, R row, C column, all 0-based):
  ole.streams                 the compound document's streams, ';'-joined
  biff                        xlrd's BIFF version (80 or 50)
  codepage                    CODEPAGE value
  nsheets
  font.I                      name/height/weight/italic/colour/family (xlrd's numbering)
  sheet.S.name / .visibility / .selected / .shown (WINDOW2 bits 0x200 / 0x400)
  sheet.S.zoom                normal view magnification (WINDOW2 / SCL)
  sheet.S.grid                gridlines shown (0/1)
  sheet.S.merged              merged ranges r1,r2,c1,c2 (r2/c2 exclusive), ';'-joined, sorted
  sheet.S.cell.R.C            ctype:value (1 text, 2 number, 3 date, 6 blank)
  sheet.S.cell.R.C.font       name/height/weight/italic/colour
  sheet.S.cell.R.C.fmt        the number format text
  sheet.S.cell.R.C.border     left,right,top,bottom line styles
  sheet.S.cell.R.C.fill       pattern,pattern colour
  sheet.S.cell.R.C.align      horizontal,vertical,wrap
  sheet.S.col.C               width,hidden (COLINFO; absent without one)
  sheet.S.row.R               height,hidden,custom (ROW records)
Must run under Debian's /usr/bin/python3 (python3-xlrd, python3-olefile).
"""
import sys

import olefile
import xlrd


def main(path):
    out = []
    with olefile.OleFileIO(path) as ole:
        out.append("ole.streams=" + ";".join("/".join(p) for p in sorted(ole.listdir())))
    book = xlrd.open_workbook(path, formatting_info=True, logfile=open("/dev/null", "w"))
    out.append("biff=%d" % book.biff_version)
    out.append("codepage=%s" % book.codepage)
    out.append("nsheets=%d" % book.nsheets)
    for i, f in enumerate(book.font_list):
        out.append("font.%d=%s/%d/%d/%d/%d/%d" % (i, f.name, f.height, f.weight, f.italic, f.colour_index,
                                                  f.family))
    for s in range(book.nsheets):
        sh = book.sheet_by_index(s)
        p = "sheet.%d." % s
        out.append(p + "name=" + sh.name)
        out.append(p + "visibility=%d" % sh.visibility)
        out.append(p + "selected=%d" % sh.sheet_selected)
        out.append(p + "shown=%d" % sh.sheet_visible)
        out.append(p + "zoom=%d" % sh.cooked_normal_view_mag_factor)
        out.append(p + "grid=%d" % sh.show_grid_lines)
        out.append(p + "merged=" + ";".join("%d,%d,%d,%d" % m for m in sorted(sh.merged_cells)))
        for r in range(sh.nrows):
            for c in range(sh.row_len(r)):
                cell = sh.cell(r, c)
                if cell.ctype == 0:
                    continue
                q = p + "cell.%d.%d" % (r, c)
                v = cell.value
                if isinstance(v, float) and v == int(v) and abs(v) < 1e15:
                    v = int(v)
                out.append(q + "=%d:%s" % (cell.ctype, v))
                xf = book.xf_list[cell.xf_index]
                f = book.font_list[xf.font_index]
                out.append(q + ".font=%s/%d/%d/%d/%d" % (f.name, f.height, f.weight, f.italic, f.colour_index))
                fmt = book.format_map.get(xf.format_key)
                out.append(q + ".fmt=" + (fmt.format_str if fmt else "?%d" % xf.format_key))
                b = xf.border
                out.append(q + ".border=%d,%d,%d,%d" % (b.left_line_style, b.right_line_style,
                                                        b.top_line_style, b.bottom_line_style))
                bg = xf.background
                out.append(q + ".fill=%d,%d" % (bg.fill_pattern, bg.pattern_colour_index))
                al = xf.alignment
                out.append(q + ".align=%d,%d,%d" % (al.hor_align, al.vert_align, al.text_wrapped))
        for c, ci in sorted(sh.colinfo_map.items()):
            out.append(p + "col.%d=%d,%d" % (c, ci.width, ci.hidden))
        for r, ri in sorted(sh.rowinfo_map.items()):
            out.append(p + "row.%d=%d,%d,%d" % (r, ri.height, ri.hidden, ri.height_mismatch))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
