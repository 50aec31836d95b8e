// Result codes of the workbook reader.  Zero or positive is success.
#pragma once

namespace LedrixR {

enum : int {
    RD_OK = 0,
    RD_E_OPEN = -1,       // the compound document cannot be opened or parsed
    RD_E_NOBOOK = -2,     // no workbook stream, or its globals name no sheet
    RD_E_NULL = -3,       // a null book or reader
    RD_E_DUAL = -4,       // the document holds both a "Book" and a "Workbook" stream
    RD_E_ENCRYPTED = -5,  // FILEPASS: the workbook is protected and cannot be read without decryption
    RD_E_NOTREAD = -6,    // the book was not opened for reading
    RD_E_NOTFOUND = -7,   // no cell record at that position (or the row cannot be found)
    RD_E_NOMEM = -8,      // an allocation failed
    RD_E_BADSST = -9,     // the shared string table is malformed (strings after the fault are absent)
    RD_E_EXTSST = -10,    // EXTSST is unusable (bucket size 0 or less, or shorter than its size word)
    RD_E_PASSWORD = -12,  // the password does not open the protected workbook
    RD_E_ARG = -34,       // a sheet number, column, row or index out of range
};

// Decoding faults of the shared string table; the strings before the fault
// stay readable.
enum : int {
    SST_E_NOBLOCK = -1,    // no block left where a string or its option byte should start
    SST_E_SHORTCCH = -2,   // fewer than 2 bytes left in a block for a character count
    SST_E_NEGCCH = -3,     // a character count with the sign bit set
    SST_E_NOCHARS = -12,   // the characters of a string run past the last block
    SST_E_NOEXTRA = -13,   // rich-text runs or phonetic data run past the last block
};

}  // namespace LedrixR
