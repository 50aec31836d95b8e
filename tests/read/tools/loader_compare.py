#!/usr/bin/python3
"""loader_compare: what independent readers see in a template and in the
workbook written from it.

Usage:
  loader_compare.py JOBS.json

JOBS.json is a list of {"name", "in", "out", "password" (optional),
"changed" (optional list of [sheet, row, col]), "csv" (bool: also compare
LibreOffice's CSV text of every sheet)}.  Prints one JSON object per job:
{"name": ..., "diffs": [...], "changed": {"s,r,c": cell of OUT}}.

Compares, with xlrd 1.2 (formatting_info=True):
  - sheet names and visibility, defined names (name, scope, hidden, formula
    bytes);
  - every cell: type, value, XF index, and what the XF resolves to (number
    format text, font name, height, weight, italic, alignment, borders, fill);
  - merged ranges, COLINFO widths / hidden flags / XFs, row heights and
    hidden flags (a row without a ROW record counts with the sheet's default
    height), default column width and default row height;
  - panes, zooms and gridlines, page breaks, notes and hyperlinks;
  - the FONT and FORMAT tables;
and with olefile:
  - the set of streams, and every stream other than the workbook stream
    byte for byte;
  - the output holds no FILEPASS record (it can be read without a password).

"changed" cells were changed on purpose: their values and formats are not
compared, they are handed back for the caller to check.  LibreOffice
converts every book of the run in one call (all sheets, CSV as displayed);
a protected input is decrypted with msoffcrypto-tool for it first.
"""
import csv
import io
import json
import multiprocessing
import os
import shutil
import struct
import subprocess
import sys

import olefile
import xlrd


def workbook_stream(data):
    ole = olefile.OleFileIO(data)
    try:
        name = "Workbook" if ole.exists("Workbook") else "Book"
        return name, ole.openstream(name).read()
    finally:
        ole.close()


def has_filepass(stream):
    pos = 0
    while pos + 4 <= len(stream):
        rid, size = struct.unpack_from("<HH", stream, pos)
        if rid == 0x002F:
            return True
        if rid == 0x000A:
            return False
        pos += 4 + size
    return False


def decrypt(data, password):
    import msoffcrypto
    office = msoffcrypto.OfficeFile(io.BytesIO(data))
    office.load_key(password=password)
    out = io.BytesIO()
    office.decrypt(out)
    return out.getvalue()


def streams(data):
    ole = olefile.OleFileIO(data)
    try:
        return {"/".join(p): ole.openstream(p).read() for p in ole.listdir(streams=True, storages=False)}
    finally:
        ole.close()


def csv_rows(data):
    return list(csv.reader(io.StringIO(data.decode("utf-8", "replace"), newline="")))


def xf_view(book, xfi):
    if xfi is None or xfi >= len(book.xf_list):
        return ("bad xf", xfi)
    xf = book.xf_list[xfi]
    fmt = book.format_map.get(xf.format_key)
    font = book.font_list[xf.font_index] if xf.font_index < len(book.font_list) else None
    al, bo, bg, pr = xf.alignment, xf.border, xf.background, xf.protection
    return {
        "format": fmt.format_str if fmt else None,
        # xlrd's "bold" is the old option bit 0; the weight (700 bold) is what
        # readers show.
        "font": [font.name, font.height, font.weight, bool(font.italic), font.colour_index] if font else None,
        "align": [al.hor_align, al.vert_align, al.text_wrapped, al.rotation, al.indent_level, al.shrink_to_fit],
        "border": [bo.left_line_style, bo.right_line_style, bo.top_line_style, bo.bottom_line_style,
                   bo.left_colour_index, bo.right_colour_index, bo.top_colour_index, bo.bottom_colour_index],
        "fill": [bg.fill_pattern, bg.pattern_colour_index, bg.background_colour_index],
        "protection": [pr.cell_locked, pr.formula_hidden],
    }


def value(cell):
    v = cell.value
    if cell.ctype == xlrd.XL_CELL_NUMBER and v != v:
        return "nan"
    return v


def view(data):
    book = xlrd.open_workbook(file_contents=data, formatting_info=True, logfile=open(os.devnull, "w"))
    out = {
        "sheets": [[s.name, s.visibility] for s in book.sheets()],
        "names": [[n.name, n.scope, bool(n.hidden), n.raw_formula.hex() if n.raw_formula else ""]
                  for n in book.name_obj_list],
        "fonts": [[f.name, f.height, f.bold, f.italic, f.colour_index, f.underline_type, f.escapement]
                  for f in book.font_list],
        "formats": sorted([[k, f.format_str] for k, f in book.format_map.items()]),
        "cells": {},
        "sheet": {},
    }
    for si, sh in enumerate(book.sheets()):
        for r in range(sh.nrows):
            for c in range(sh.row_len(r)):
                cell = sh.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                out["cells"][(si, r, c)] = (cell.ctype, value(cell), cell.xf_index, xf_view(book, cell.xf_index))
        cols = {c: [ci.width, bool(ci.hidden), ci.xf_index, ci.outline_level] for c, ci in sh.colinfo_map.items()}
        dflt = sh.default_row_height
        rows = {r: [ri.height, bool(ri.hidden), ri.outline_level] for r, ri in sh.rowinfo_map.items()}
        out["sheet"][si] = {
            "merged": sorted(list(m) for m in sh.merged_cells),
            "cols": cols, "rows": rows, "default_row_height": dflt,
            "defcolwidth": sh.defcolwidth, "standardwidth": sh.standardwidth,
            "view": [bool(sh.panes_are_frozen), sh.horz_split_pos, sh.vert_split_pos,
                     sh.horz_split_first_visible, sh.vert_split_first_visible, sh.scl_mag_factor,
                     sh.cooked_normal_view_mag_factor, sh.cooked_page_break_preview_mag_factor,
                     bool(sh.show_grid_lines)],
            "breaks": [[list(b)[0] for b in sh.horizontal_page_breaks], [list(b)[0] for b in sh.vertical_page_breaks]],
            "notes": sorted([n.rowx, n.colx, str(n.author), str(n.text), bool(n.show)]
                            for n in sh.cell_note_map.values()),
            "links": [[h.frowx, h.fcolx, h.lrowx, h.lcolx, h.type, str(getattr(h, "url_or_path", None)),
                       str(getattr(h, "textmark", None)), str(h.desc)] for h in sh.hyperlink_list],
        }
    return out


def compare(job, csv_dir):
    changed = {tuple(x) for x in job.get("changed", [])}
    diffs = []
    raw_in = open(job["in"], "rb").read()
    raw_out = open(job["out"], "rb").read()
    name_in, st_in = workbook_stream(raw_in)
    name_out, st_out = workbook_stream(raw_out)
    if name_in != name_out:
        diffs.append("workbook stream %s became %s" % (name_in, name_out))
    if has_filepass(st_out):
        diffs.append("output holds FILEPASS")
    s_in, s_out = streams(raw_in), streams(raw_out)
    if set(s_in) != set(s_out):
        diffs.append("streams %s became %s" % (sorted(s_in), sorted(s_out)))
    for k in sorted(set(s_in) & set(s_out)):
        if k in ("Workbook", "Book"):
            continue
        if s_in[k] != s_out[k]:
            diffs.append("stream %r differs (%d / %d bytes)" % (k, len(s_in[k]), len(s_out[k])))

    pw = job.get("password")
    data_in = decrypt(raw_in, pw) if (pw and has_filepass(st_in)) else raw_in
    vi, vo = view(data_in), view(raw_out)
    for key in ("sheets", "names", "fonts", "formats"):
        if vi[key] != vo[key]:
            diffs.append("%s: %s -> %s" % (key, str(vi[key])[:300], str(vo[key])[:300]))
    for k in sorted(set(vi["cells"]) | set(vo["cells"])):
        if k in changed:
            continue
        a1, b1 = vi["cells"].get(k), vo["cells"].get(k)
        if a1 != b1:
            diffs.append("cell %s: %s -> %s" % (k, str(a1)[:200], str(b1)[:200]))
    for si in vi["sheet"]:
        x, y = vi["sheet"][si], vo["sheet"].get(si)
        if y is None:
            diffs.append("sheet %d missing" % si)
            continue
        for key in ("merged", "cols", "default_row_height", "defcolwidth", "standardwidth", "view", "breaks",
                    "notes", "links"):
            if x[key] != y[key]:
                diffs.append("sheet %d %s: %s -> %s" % (si, key, str(x[key])[:300], str(y[key])[:300]))
        # A row without a ROW record has the default height.
        d_in = [x["default_row_height"], False, 0]
        d_out = [y["default_row_height"], False, 0]
        for r in sorted(set(x["rows"]) | set(y["rows"])):
            ri, ro = x["rows"].get(r, d_in), y["rows"].get(r, d_out)
            if ri != ro:
                diffs.append("sheet %d row %d: %s -> %s" % (si, r, ri, ro))
                break
    if job.get("csv") and csv_dir:
        for i, (sheet, _) in enumerate(vi["sheets"]):
            fi = os.path.join(csv_dir, "in-%s-%s.csv" % (job["name"], sheet))
            fo = os.path.join(csv_dir, "out-%s-%s.csv" % (job["name"], sheet))
            ci = open(fi, "rb").read() if os.path.exists(fi) else None
            co = open(fo, "rb").read() if os.path.exists(fo) else None
            if ci is None or co is None:
                diffs.append("csv of sheet %d missing (in %s, out %s)" % (i, ci is not None, co is not None))
            elif ci != co and changed:
                # Rows holding a changed cell are left out; rows the output has
                # beyond the input's must be empty but for changed cells.
                rows = {r for (s, r, _) in changed if s == i}
                li, lo = csv_rows(ci), csv_rows(co)
                for n in range(max(len(li), len(lo))):
                    if n in rows:
                        continue
                    a2 = li[n] if n < len(li) else []
                    b2 = lo[n] if n < len(lo) else []
                    if not any(a2) and not any(b2):
                        continue
                    if a2 != b2:
                        diffs.append("csv of sheet %d differs in row %d: %r -> %r" % (i, n, a2[:8], b2[:8]))
                        break
            elif ci != co:
                li, lo = ci.split(b"\n"), co.split(b"\n")
                n = next((j for j in range(min(len(li), len(lo))) if li[j] != lo[j]), min(len(li), len(lo)))
                diffs.append("csv of sheet %d differs at line %d: %r -> %r" %
                             (i, n + 1, li[n][:120] if n < len(li) else b"", lo[n][:120] if n < len(lo) else b""))
    cells = {"%d,%d,%d" % k: vo["cells"].get(k) for k in sorted(changed)}
    return {"name": job["name"], "diffs": diffs, "changed": cells}


def run_job(args):
    job, csv_dir = args
    try:
        return compare(job, csv_dir)
    except Exception as e:  # a reader that cannot open a book is a difference too
        return {"name": job["name"], "diffs": ["%s: %s" % (type(e).__name__, e)], "changed": {}}


def convert_csv(jobs, csv_dir):
    """One LibreOffice run for every book: in-NAME.xls and out-NAME.xls."""
    files = []
    for job in jobs:
        if not job.get("csv"):
            continue
        ext = os.path.splitext(job["in"])[1]
        raw = open(job["in"], "rb").read()
        pw = job.get("password")
        if pw:
            _, st = workbook_stream(raw)
            if has_filepass(st):
                raw = decrypt(raw, pw)
        for tag, data in (("in", raw), ("out", open(job["out"], "rb").read())):
            path = os.path.join(csv_dir, "%s-%s%s" % (tag, job["name"], ext))
            with open(path, "wb") as f:
                f.write(data)
            files.append(path)
    if not files:
        return
    profile = "file://" + os.path.join(csv_dir, "lo-profile")
    subprocess.run(["timeout", "600", "soffice", "-env:UserInstallation=" + profile, "--headless",
                    "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                    "--outdir", csv_dir] + files, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    jobs = json.load(open(sys.argv[1]))
    csv_dir = os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "csv")
    os.makedirs(csv_dir, exist_ok=True)
    if shutil.which("soffice"):
        convert_csv(jobs, csv_dir)
    else:
        csv_dir = None
    with multiprocessing.Pool(min(4, max(1, os.cpu_count() or 1))) as pool:
        for res in pool.imap(run_job, [(j, csv_dir) for j in jobs]):
            print(json.dumps(res, ensure_ascii=True, default=str))
    return 0


if __name__ == "__main__":
    sys.exit(main())
