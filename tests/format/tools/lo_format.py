#!/usr/bin/python3
"""Shows (code, value) pairs the way LibreOffice Calc displays them.

Reads "value<TAB>code" lines (code as a JSON string) on standard input,
builds a spreadsheet whose cell A<n> holds value n with its format code
(added under the Japanese locale, so era and kanji codes use the Japanese
calendar and numerals), saves it as an .xls workbook, converts that
workbook to CSV with LibreOffice under a Japanese locale, and prints one
JSON string per input line: the displayed text.

Usage: lo_format.py WORKDIR < pairs.tsv
"""
import json
import os
import socket
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.lang import Locale


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def main():
    work = os.path.abspath(sys.argv[1])
    os.makedirs(work, exist_ok=True)
    pairs = []
    for line in sys.stdin.read().splitlines():
        if not line:
            continue
        v, code = line.split("\t", 1)
        pairs.append((float(v), json.loads(code)))

    profile = "file://" + os.path.join(work, "profile")
    env = dict(os.environ, LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8", LANGUAGE="ja")
    port = free_port()
    office = subprocess.Popen(
        ["soffice", "--headless", "--invisible", "--norestore", "--nologo",
         "-env:UserInstallation=" + profile,
         "--accept=socket,host=127.0.0.1,port=%d;urp;" % port],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        ctx = None
        for _ in range(120):
            try:
                ctx = resolver.resolve(
                    "uno:socket,host=127.0.0.1,port=%d;urp;StarOffice.ComponentContext" % port)
                break
            except Exception:
                time.sleep(0.5)
        if ctx is None:
            sys.exit("cannot reach LibreOffice")
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0,
                                           (prop("Hidden", True),))
        ja = Locale("ja", "JP", "")
        formats = doc.getNumberFormats()
        sheet = doc.getSheets().getByIndex(0)
        # The word for General differs between locales: take the Japanese
        # one from the locale's standard format.
        general = formats.getByKey(formats.getStandardIndex(ja)).FormatString
        for row, (value, code) in enumerate(pairs):
            code = code.replace("General", general)
            key = formats.queryKey(code, ja, False)
            if key == -1:
                key = formats.addNew(code, ja)
            cell = sheet.getCellByPosition(0, row)
            cell.setValue(value)
            cell.setPropertyValue("NumberFormat", key)
        xls = os.path.join(work, "formats.xls")
        doc.storeToURL("file://" + xls, (prop("FilterName", "MS Excel 97"),))
        doc.close(True)
        # Convert the saved workbook as a reader would: open it, write CSV
        # (UTF-8, text as shown).
        book = desktop.loadComponentFromURL("file://" + xls, "_blank", 0, (prop("Hidden", True),))
        csv = os.path.join(work, "formats.csv")
        book.storeToURL("file://" + csv, (prop("FilterName", "Text - txt - csv (StarCalc)"),
                                          prop("FilterOptions", "9,34,76,1,,1041,false,true,true")))
        book.close(True)
        try:
            desktop.terminate()
        except Exception:
            pass
    finally:
        try:
            office.wait(timeout=20)
        except subprocess.TimeoutExpired:
            office.kill()
    with open(csv, encoding="utf-8") as f:
        rows = f.read().split("\n")
    out = []
    for i in range(len(pairs)):
        text = rows[i] if i < len(rows) else ""
        if len(text) >= 2 and text[0] == '"' and text[-1] == '"':
            text = text[1:-1].replace('""', '"')
        out.append(json.dumps(text, ensure_ascii=False))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
