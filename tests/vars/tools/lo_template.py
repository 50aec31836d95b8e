#!/usr/bin/python3
"""lo_template.py OUT.xlt

Makes a template with LibreOffice through UNO (filter "MS Excel 97
Vorlage/Template") for the template-variable tests.  Sheet "Vars":

  A1  "Header"          plain text, not a variable
  B2  "**Name"          bold
  D2  "**name"          italic (the same variable, other case)
  A5  "**Name"          red background
  C3  "**Total"         number format 0.00
  E1  ="**"&"X"         a formula whose cached result is the keyword text "**X"
  F1  "*Single"         one asterisk: no variable
  a text box with the text "  **Memo" followed by a line break
  a second text box "Plain box"

Exit status 0 when the file was written.
"""
import os
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.awt import Point, Size
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def text_box(doc, page, text, x, y):
    shape = doc.createInstance("com.sun.star.drawing.TextShape")
    page.add(shape)
    shape.setPosition(Point(x, y))
    shape.setSize(Size(6000, 1500))
    shape.setString(text)
    return shape


def main():
    out = os.path.abspath(sys.argv[1])
    profile = tempfile.mkdtemp(prefix="lo-profile-")
    pipe = "ledrix_vars_%d" % os.getpid()
    proc = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore", "--nologo",
                             "-env:UserInstallation=file://" + profile,
                             "--accept=pipe,name=%s;urp;" % pipe],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desktop = None
    try:
        ctx = uno.getComponentContext()
        resolver = ctx.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", ctx)
        remote = None
        for _ in range(240):
            try:
                remote = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                time.sleep(0.25)
        if remote is None:
            print("cannot reach LibreOffice", file=sys.stderr)
            return 2
        desktop = remote.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", remote)
        doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
        sheet = doc.getSheets().getByIndex(0)
        sheet.setName("Vars")
        sheet.getCellRangeByName("A1").setString("Header")
        b2 = sheet.getCellRangeByName("B2")
        b2.setString("**Name")
        b2.CharWeight = 150.0  # bold
        d2 = sheet.getCellRangeByName("D2")
        d2.setString("**name")
        d2.CharPosture = 2  # italic
        a5 = sheet.getCellRangeByName("A5")
        a5.setString("**Name")
        a5.CellBackColor = 0xFF0000
        c3 = sheet.getCellRangeByName("C3")
        c3.setString("**Total")
        c3.NumberFormat = doc.getNumberFormats().queryKey("0.00", doc.getPropertyValue("CharLocale"), False)
        sheet.getCellRangeByName("E1").setFormula('="**"&"X"')
        sheet.getCellRangeByName("F1").setString("*Single")
        page = sheet.getDrawPage()
        text_box(doc, page, "  **Memo\n", 1000, 8000)
        text_box(doc, page, "Plain box", 1000, 11000)
        doc.calculateAll()
        doc.storeToURL(uno.systemPathToFileUrl(out), (prop("FilterName", "MS Excel 97 Vorlage/Template"),))
        doc.close(True)
        return 0
    finally:
        try:
            if desktop is not None:
                desktop.terminate()
        except Exception:
            pass
        try:
            proc.wait(timeout=30)
        except Exception:
            proc.kill()


if __name__ == "__main__":
    sys.exit(main())
