#!/usr/bin/python3
"""workbook_stream.py IN.xls OUT.bin [PASSWORD]

Writes the workbook stream ("Workbook", else "Book") of a compound document
to OUT.bin, read by olefile.  With PASSWORD the document is first decrypted
by msoffcrypto-tool (RC4 and RC4 CryptoAPI only), so OUT.bin is the plain
stream an independent decryptor produces.
"""
import io
import sys

import olefile


def main():
    src, dst = sys.argv[1], sys.argv[2]
    data = open(src, "rb").read()
    if len(sys.argv) > 3:
        import msoffcrypto
        office = msoffcrypto.OfficeFile(io.BytesIO(data))
        office.load_key(password=sys.argv[3])
        out = io.BytesIO()
        office.decrypt(out)
        data = out.getvalue()
    ole = olefile.OleFileIO(io.BytesIO(data))
    name = "Workbook" if ole.exists("Workbook") else "Book"
    open(dst, "wb").write(ole.openstream(name).read())


if __name__ == "__main__":
    main()
