// Result codes of the workbook engine functions (XP_ and XM_).
//
// Zero or positive means success.  Every negative code has exactly one
// meaning; the public class maps the absolute value to its error number.
#pragma once

namespace LedrixR {

enum : int {
    XE_OK = 0,
    XE_NOVISIBLE = -1,     // close found no visible sheet to make active
    XE_NULLBOOK2 = -2,     // unknown handle, for XP_SelSheetNo and XP_SheetNameW
    XE_HANDLE = -3,        // unknown, closed or forged book handle
    XE_SHEETNO = -4,       // sheet number outside 0 .. sheet count - 1
    XE_WRITE = -5,         // the workbook file could not be written, committed or closed;
                           // a range attribute request failed part way
    XE_READBOOK = -6,      // the function changes a book, but the book was opened for reading
    XE_NOFILENAME = -9,    // file name missing or empty
    XE_TEXTLEN = -31,      // sheet name, font name or format text empty or too long
    XE_ADDRESS = -32,      // column above 255 or row outside the book's row range
    XE_VALUE = -34,        // invalid value: bad or duplicate sheet name, zoom, width, height...
    XE_NOVAR = -37,        // a template variable has no occurrence
    XE_ADDREC = -40,       // a record could not be added to a list (allocation, table full)
    XE_ADDXF = -41,        // an XF record could not be added after its attribute set was
    XE_CREATE = -300,      // the compound document could not be created
};

}  // namespace LedrixR
