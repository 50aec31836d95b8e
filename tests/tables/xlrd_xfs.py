#!/usr/bin/python3
"""Prints what xlrd (formatting_info=True) reads of a workbook's XFs.

Lines:
  XF <index> key=value ...   one per XF record (spaces in texts become '_')
  CELL <row> <col> <xf>      one per cell of the first sheet
  MERGED <r0> <r1> <c0> <c1> merged ranges of the first sheet (xlrd's half-open form)
"""
import sys

import xlrd


def t(s):
    return str(s).replace(' ', '_')


book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
for i, xf in enumerate(book.xf_list):
    f = book.font_list[xf.font_index]
    fmt = book.format_map.get(xf.format_key)
    a, b, p, pr = xf.alignment, xf.border, xf.background, xf.protection
    fields = {
        'font': xf.font_index, 'font_name': t(f.name), 'height': f.height, 'bold': int(f.bold),
        'weight': f.weight, 'italic': int(f.italic), 'struck_out': int(f.struck_out),
        'underline': f.underline_type, 'escapement': f.escapement, 'colour': f.colour_index,
        'format': xf.format_key, 'format_str': t(fmt.format_str if fmt else ''),
        'hor': a.hor_align, 'vert': a.vert_align, 'wrap': a.text_wrapped, 'rotation': a.rotation,
        'indent': a.indent_level, 'shrink': a.shrink_to_fit,
        'left': b.left_line_style, 'right': b.right_line_style, 'top': b.top_line_style,
        'bottom': b.bottom_line_style, 'left_colour': b.left_colour_index,
        'right_colour': b.right_colour_index, 'top_colour': b.top_colour_index,
        'bottom_colour': b.bottom_colour_index, 'diag_up': b.diag_up, 'diag_down': b.diag_down,
        'diag_style': b.diag_line_style, 'diag_colour': b.diag_colour_index,
        'pattern': p.fill_pattern, 'pattern_colour': p.pattern_colour_index,
        'background': p.background_colour_index, 'locked': pr.cell_locked,
        'hidden': pr.formula_hidden, 'is_style': xf.is_style, 'parent': xf.parent_style_index,
    }
    print('XF %d ' % i + ' '.join('%s=%s' % kv for kv in fields.items()))
sh = book.sheet_by_index(0)
for r in range(sh.nrows):
    for c in range(sh.ncols):
        if sh.cell_type(r, c) != xlrd.XL_CELL_EMPTY:
            print('CELL %d %d %d' % (r, c, sh.cell_xf_index(r, c)))
for m in sh.merged_cells:
    print('MERGED %d %d %d %d' % m)
