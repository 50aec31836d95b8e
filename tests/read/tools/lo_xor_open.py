#!/usr/bin/python3
"""lo_xor_open.py PLAIN.xls ENCRYPTED_STREAM.bin PASSWORD OUTDIR

Puts ENCRYPTED_STREAM.bin (a workbook stream of the same size as PLAIN's)
into a copy of PLAIN.xls with olefile, opens the copy in headless
LibreOffice with PASSWORD through UNO and writes each sheet's displayed
text to OUTDIR/sheetN.csv.  Exit status 0 when LibreOffice opened the book,
3 when it refused it.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import olefile


def main():
    plain, stream, password, outdir = sys.argv[1:5]
    os.makedirs(outdir, exist_ok=True)
    book = os.path.join(outdir, "xor.xls")
    shutil.copyfile(plain, book)
    data = open(stream, "rb").read()
    ole = olefile.OleFileIO(book, write_mode=True)
    ole.write_stream("Workbook", data)
    ole.close()

    import uno
    from com.sun.star.beans import PropertyValue

    def prop(name, value):
        p = PropertyValue()
        p.Name = name
        p.Value = value
        return p

    profile = tempfile.mkdtemp(prefix="lo-profile-")
    pipe = "ledrix_%d" % os.getpid()
    proc = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore", "--nologo",
                             "-env:UserInstallation=file://" + profile,
                             "--accept=pipe,name=%s;urp;" % pipe],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        ctx = uno.getComponentContext()
        resolver = ctx.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", ctx)
        remote = None
        for _ in range(120):
            try:
                remote = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                time.sleep(0.5)
        if remote is None:
            print("cannot reach LibreOffice", file=sys.stderr)
            return 2
        desktop = remote.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", remote)
        url = uno.systemPathToFileUrl(os.path.abspath(book))
        doc = desktop.loadComponentFromURL(url, "_blank", 0,
                                           (prop("Hidden", True), prop("Password", password)))
        if doc is None:
            return 3
        sheets = doc.getSheets()
        count = sheets.getCount()
        for i in range(count):
            target = uno.systemPathToFileUrl(os.path.abspath(os.path.join(outdir, "sheet%d.csv" % i)))
            opts = "44,34,76,1,,0,false,true,true,false,false,%d" % (i + 1)
            doc.storeToURL(target, (prop("FilterName", "Text - txt - csv (StarCalc)"),
                                    prop("FilterOptions", opts)))
        doc.close(True)
        # LibreOffice names each file NAME-SheetName.csv: drop the sheet name.
        import glob
        for i in range(count):
            for f in glob.glob(os.path.join(outdir, "sheet%d-*.csv" % i)):
                os.replace(f, os.path.join(outdir, "sheet%d.csv" % i))
        return 0
    finally:
        try:
            desktop.terminate()
        except Exception:
            pass
        proc.terminate()
        try:
            proc.wait(timeout=20)
        except Exception:
            proc.kill()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
