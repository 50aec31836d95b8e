#!/usr/bin/python3
"""Prints what xlrd (formatting_info=True) reads of the cell formats of a
workbook: one line per formatted cell of every sheet, the merged ranges and
the table sizes.

Lines:
  xfs N fonts N                          numbers of XF and FONT records
  cell SHEET ROW COL key=value ...       the cell's XF, font and format
  merged SHEET R0 R1 C0 C1               xlrd's half-open ranges
Spaces inside texts are written as '_'.

With --summary only one line:
  xfs N used U distinct D
N the XF records, U the XF indexes the cells of every sheet use, D the
distinct XF contents among all XF records from index 21 on (font and
format compared by what they describe, not by their index).
"""
import sys

import xlrd


def t(s):
    return str(s).replace(' ', '_')


def content(xf):
    f = book.font_list[xf.font_index]
    fmt = book.format_map.get(xf.format_key)
    a, b, p, pr = xf.alignment, xf.border, xf.background, xf.protection
    return (f.name, f.height, f.weight, f.italic, f.struck_out, f.underline_type, f.escapement, f.colour_index,
            fmt.format_str if fmt else '', a.hor_align, a.vert_align, a.text_wrapped, a.rotation, a.indent_level,
            a.shrink_to_fit, b.left_line_style, b.right_line_style, b.top_line_style, b.bottom_line_style,
            b.left_colour_index, b.right_colour_index, b.top_colour_index, b.bottom_colour_index, b.diag_up,
            b.diag_down, b.diag_line_style, b.diag_colour_index, p.fill_pattern, p.pattern_colour_index,
            p.background_colour_index, pr.cell_locked, pr.formula_hidden)


summary = sys.argv[1] == '--summary'
book = xlrd.open_workbook(sys.argv[-1], formatting_info=True)
if summary:
    used = set()
    for si in range(book.nsheets):
        sh = book.sheet_by_index(si)
        for r in range(sh.nrows):
            for c in range(sh.row_len(r)):
                used.add(sh.cell_xf_index(r, c))
    distinct = set(content(xf) for xf in book.xf_list[21:])
    print('xfs %d used %d distinct %d' % (len(book.xf_list), len(used), len(distinct)))
    sys.exit(0)
print('xfs', len(book.xf_list), 'fonts', len(book.font_list))
for si in range(book.nsheets):
    sh = book.sheet_by_index(si)
    for r in range(sh.nrows):
        for c in range(sh.row_len(r)):
            xfi = sh.cell_xf_index(r, c)
            xf = book.xf_list[xfi]
            f = book.font_list[xf.font_index]
            fmt = book.format_map.get(xf.format_key)
            a, b, p, pr = xf.alignment, xf.border, xf.background, xf.protection
            fields = [
                ('xf', xfi), ('font_name', t(f.name)), ('height', f.height), ('weight', f.weight),
                ('italic', int(f.italic)), ('struck_out', int(f.struck_out)), ('underline', f.underline_type),
                ('escapement', f.escapement), ('colour', f.colour_index),
                ('format', xf.format_key), ('format_str', t(fmt.format_str if fmt else '')),
                ('hor', a.hor_align), ('vert', a.vert_align), ('wrap', a.text_wrapped), ('rotation', a.rotation),
                ('indent', a.indent_level), ('shrink', a.shrink_to_fit),
                ('left', b.left_line_style), ('right', b.right_line_style), ('top', b.top_line_style),
                ('bottom', b.bottom_line_style), ('left_colour', b.left_colour_index),
                ('right_colour', b.right_colour_index), ('top_colour', b.top_colour_index),
                ('bottom_colour', b.bottom_colour_index), ('diag_up', b.diag_up), ('diag_down', b.diag_down),
                ('diag_style', b.diag_line_style), ('diag_colour', b.diag_colour_index),
                ('pattern', p.fill_pattern), ('pattern_colour', p.pattern_colour_index),
                ('background', p.background_colour_index), ('locked', pr.cell_locked),
                ('hidden', pr.formula_hidden),
            ]
            print('cell %d %d %d ' % (si, r, c) + ' '.join('%s=%s' % kv for kv in fields))
    for m in sh.merged_cells:
        print('merged %d %d %d %d %d' % ((si,) + tuple(m)))
