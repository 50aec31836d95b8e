// Ledrix: create, read and fill BIFF8 (Excel 97-2003) and BIFF5 (Excel 95)
// workbooks.
//
// One object of class LedrixR::Ledrix drives the library.  It holds a default
// book and any number of further books (the ...Ex forms, identified by a book
// id), one of which is current.  Cell operations take no coordinates: they
// work on the cells named by the cursor, a text set with Cell() or Pos().
//
// Errors: no operation throws.  Every operation leaves the number of its
// outcome in ErrorNo() (0 = success, see xlErrorNo) and a query that fails
// returns a neutral value (0, -1, false, an empty text).  Memory exhaustion
// inside the library becomes error 40.
//
// Texts are UTF-16 (std::u16string_view in, std::u16string out), because the
// file format counts its limits in UTF-16 units; U16() and U8() convert from
// and to UTF-8 for callers that hold UTF-8.  File names go to the operating
// system as UTF-8.
//
// Threads: an object is used by one thread at a time; separate objects may be
// used from separate threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace LedrixR {

struct tagBOOKINFO;

// ---------------------------------------------------------------------------
// Enumerations
// ---------------------------------------------------------------------------

// Workbook version of a new book.  95 writes BIFF5 (stream "Book"); the
// others write BIFF8 (stream "Workbook") and differ only in the RECALCID
// record and the default vertical alignment.  Any other number acts as 2003.
enum xlVersion : std::int32_t {
    ver95 = 95,
    ver97 = 97,
    ver2000 = 2000,
    ver2002 = 2002,
    ver2003 = 2003,
};

// Which width MaxData/MaxArea report: the largest last column of the whole
// sheet, or the last column of the last row.  Any non-zero value acts as
// ptLastRow.
enum xlPoint : std::int32_t {
    ptAll = 0,
    ptLastRow = 1,
};

// How the current book was opened (GetOpenMode).
enum xlOpenMode : std::int32_t {
    omNone = -1,      // no book
    omCreate = 1,     // new workbook
    omRead = 2,       // existing workbook, read only
    omUpdate = 3,     // existing workbook, the result replaces it at close
    omTemplate = 4,   // template, the result is written as a new file
};

// Which keyword texts a template load turns into variables (VarInsertMode);
// flags, 0 = all.
enum xlVarInsertMode : std::int32_t {
    vimAll = 0,
    vimNoFormula = 1,   // formulas whose cached text begins with the keyword stay as they are
    vimNoTextBox = 2,   // text boxes are not variables
    vimNoCell = 4,      // cell texts that begin with the keyword stay as they are
};

// Error numbers left by the operations (ErrorNo).  Engine results are stored
// as their absolute value, so engine codes and the object's own checks share
// this table; numbers without a member of their own (for example the formula
// compiler's 101 to 109) have the general message.
enum xlErrorNo : std::int32_t {
    errNone = 0,
    errDontOpen = 1,           // no book is open in the current record
    errFileHandle = 2,         // no book record to select
    errNotOpen = 3,            // an engine function received no book
    errSheetNo = 4,            // sheet number out of range
    errWrite = 5,              // the workbook file could not be written
    errAction = 6,             // not possible in this state (a read-only book)
    errDataCat = 7,            // unusable value: NaN, infinity, failed conversion
    errErrorValue = 8,         // error value
    errComboFile = 9,          // the file holds both "Book" and "Workbook"
    errClear = 20,             // clearing failed
    errCopy = 21,              // copying failed
    errPaste = 22,             // pasting failed
    errInsert = 23,            // inserting failed
    errDelete = 24,            // deleting failed
    errLength = 31,            // text too long, or empty where one is needed
    errLocate = 32,            // position or name does not resolve or is off the sheet
    errAttr = 33,              // attribute error
    errParam = 34,             // invalid argument
    errNoData = 35,            // no data
    errEndOfData = 36,         // end of data
    errVarPoint = 37,          // template variable not found
    errBreakCount = 38,        // page break not set
    errMemory1 = 40,           // memory exhausted
    errMemory2 = 41,           // memory exhausted
    errOther = 50,             // no engine: the object was disposed
    errFunction = 100,         // formula error
    errCreate = 300,           // the workbook file or a temporary copy was not created
    errTempCreate = 301,       // a temporary file was not created
    errTempOpen = 302,         // a temporary file was not opened
    errStream = 303,           // the result was not copied into the caller's stream
    errProtect = 304,          // the sheet or workbook is protected
    errDoubleOpen = 305,       // a book is already open in the default record
    errMutex = 400,            // the process lock was not acquired in time
    errMaxFileName = 401,      // file name longer than 516 UTF-16 units
    errInvalidFileName = 402,  // file name missing or empty
    errEmbedFile = 403,        // no stream or byte array for an embedded template
};

// ---------------------------------------------------------------------------
// Value records
// ---------------------------------------------------------------------------

// A cell area.  width and height hold the END column and END row (inclusive),
// not extents: {1, 2, 3, 4} is B3:D5.
struct Rect {
    std::int32_t x = 0;       // first column, zero-based
    std::int32_t y = 0;       // first row, zero-based
    std::int32_t width = 0;   // last column
    std::int32_t height = 0;  // last row
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A column and row pair (width = column, height = row).
struct Size {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// One occurrence of a template variable (GetVarNames): its name (keyword
// included), column sx and row sy; ex and ey are -1.
struct CellPositions {
    std::u16string name;
    std::int32_t sx = 0;
    std::int32_t sy = 0;
    std::int32_t ex = -1;
    std::int32_t ey = -1;
    friend bool operator==(const CellPositions&, const CellPositions&) = default;
};

// A data validation of a sheet read with ReadBook.
struct DataValidation {
    std::int32_t type = 0;
    std::int32_t _operator = 0;
    std::int32_t allowBlank = 0;
    std::int32_t showInputMessage = 0;
    std::int32_t showErrorMessage = 0;
    std::optional<std::u16string> errorTitle;
    std::optional<std::u16string> error;
    std::optional<std::u16string> promptTitle;
    std::optional<std::u16string> prompt;
    double min = 0;
    double max = 0;
    std::optional<std::u16string> data;
    std::optional<std::vector<Rect>> sqref;  // one area per range
};

// ---------------------------------------------------------------------------
// Dynamically typed values (Value, Value2, the cached answer of Func2)
// ---------------------------------------------------------------------------

// A database null: a formula answer of this kind means "no cached answer".
struct DBNull {
    friend bool operator==(DBNull, DBNull) = default;
};

// A decimal number: units / 10^scale (scale 0 to 28).
struct Decimal {
    std::int64_t units = 0;
    std::uint8_t scale = 0;
    friend bool operator==(const Decimal&, const Decimal&) = default;
};

// A date and time of day, written as a serial day number (days since
// 1899-12-30, time of day as the fraction).
struct DateTime {
    std::chrono::sys_time<std::chrono::microseconds> time{};
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Any other object: only its text form is used.
struct OtherObject {
    std::u16string text;
    friend bool operator==(const OtherObject&, const OtherObject&) = default;
};

// std::monostate is the empty (absent) value.
using Variant = std::variant<std::monostate, DBNull, std::int8_t, std::int16_t, std::int32_t, std::int64_t,
                             std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t, float, double, Decimal,
                             DateTime, bool, char16_t, std::u16string, OtherObject>;

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD and '?'.
std::u16string U16(std::string_view utf8);
std::string U8(std::u16string_view utf16);

// The serial day number of a date-time: days since 1899-12-30 plus the time
// of day as a fraction; before that day the fraction is subtracted
// (1899-12-29 06:00 is -1.25), as OLE Automation dates count.
double ToOADate(const DateTime& t);

// ---------------------------------------------------------------------------
// Cell attributes: enumerations and records
// ---------------------------------------------------------------------------

// A colour index into the book's palette, passed to the file unchanged: 8
// to 63 are the palette entries, 64 the automatic (window text) colour.
// The constants name the standard colours of the first eight entries; they
// are plain integers, so that a line or fill value plus a colour
// (lsThin + clRed) is ordinary integer arithmetic.
using xlColor = std::int32_t;
inline constexpr xlColor clBlack = 8;
inline constexpr xlColor clWhite = 9;
inline constexpr xlColor clRed = 10;
inline constexpr xlColor clGreen = 11;
inline constexpr xlColor clBlue = 12;
inline constexpr xlColor clYellow = 13;
inline constexpr xlColor clMagenta = 14;
inline constexpr xlColor clCyan = 15;
inline constexpr xlColor clAutomatic = 64;

// A border line: the style in bits 24 to 31 plus a colour index in bits 0
// to 15, so lsThin + clRed is a thin red line.
enum xlLineStyle : std::uint32_t {
    lsNone = 0x00000000,
    lsThin = 0x01000000,
    lsMedium = 0x02000000,
    lsDashed = 0x03000000,
    lsDotted = 0x04000000,
    lsThick = 0x05000000,
    lsDouble = 0x06000000,
    lsHair = 0x07000000,
    lsMediumDashed = 0x08000000,
    lsDashDot = 0x09000000,
    lsMediumDashDot = 0x0A000000,
    lsDashDotDot = 0x0B000000,
    lsMediumDashDotDot = 0x0C000000,
    lsSlantDashDot = 0x0D000000,
};

// A fill: the pattern number in bits 24 to 31 (0 none, 1 solid, 2 to 18 the
// hatch patterns) plus the pattern colour index in bits 0 to 15.
enum xlPattern : std::uint32_t {
    ptnNone = 0x00000000,
    ptnSolid = 0x01000000,
    ptn2 = 0x02000000,
    ptn3 = 0x03000000,
    ptn4 = 0x04000000,
    ptn5 = 0x05000000,
    ptn6 = 0x06000000,
    ptn7 = 0x07000000,
    ptn8 = 0x08000000,
    ptn9 = 0x09000000,
    ptn10 = 0x0A000000,
    ptn11 = 0x0B000000,
    ptn12 = 0x0C000000,
    ptn13 = 0x0D000000,
    ptn14 = 0x0E000000,
    ptn15 = 0x0F000000,
    ptn16 = 0x10000000,
    ptn17 = 0x11000000,
    ptn18 = 0x12000000,
};

// Font style bits (subscript wins over superscript).
enum xlFontStyle : std::int32_t {
    fsNormal = 0,
    fsBold = 1,
    fsItalic = 2,
    fsStrike = 4,
    fsSuper = 8,
    fsSub = 16,
};

// Underline codes of the font record; other codes of the format (0x21, 0x22
// accounting underlines) pass through as well.
enum xlFontULine : std::int32_t {
    ulNone = 0,
    ulSingle = 1,
    ulDouble = 2,
};

// Horizontal position: 20 and up an alignment; 0 to 19 left alignment with
// that indent (at most 15 is kept).
enum xlPosHorz : std::int32_t {
    phGeneral = 20,
    phLeft = 21,
    phCenter = 22,
    phRight = 23,
    phFill = 24,
    phJustify = 25,
    phCenterAcross = 26,
};

enum xlPosVert : std::int32_t {
    pvTop = 0,
    pvCenter = 1,
    pvBottom = 2,
    pvJustify = 3,
};

// Text direction: these four, or a rotation angle from -90 to 90 degrees
// (BIFF8 books).  Any other value sets horizontal text.
enum xlPosTurn : std::int32_t {
    trHorizontal = 100,
    trStacked = 101,
    trUp = 102,    // turned counter-clockwise
    trDown = 103,  // turned clockwise
};

// Which lines Box draws on an area.
enum xlBoxType : std::int32_t {
    btBox = 0,      // the outline
    btLattice = 1,  // every line, inside and around
    btOver = 2,     // the top line of every cell
    btUnder = 3,    // the bottom line of every cell
    btLeft = 4,     // the left line of every cell
    btRight = 5,    // the right line of every cell
};

// The field GetAttrDetails reports.
enum xlAttrType : std::int32_t {
    atFormat = 0,
    atFont = 1,
    atLineRight = 2,
    atLineLeft = 3,
    atLineTop = 4,
    atLineBottom = 5,
    atDiagonal = 6,
    atLineDiagonal = 7,
    atColorRight = 8,
    atColorLeft = 9,
    atColorTop = 10,
    atColorBottom = 11,
    atColorDiagonal = 12,
    atColorDiagonal2 = 13,
    atPattern = 14,
    atPatternColor = 15,
    atBackColor = 16,
};

// The attributes of a cell format (XF).  In a request -1 means "unchanged"
// (alcO97: 999).
struct CellAttr {
    std::int16_t FntNo = -1;    // font index
    std::int16_t FmtNo = -1;    // number-format index
    std::int16_t alcH = -1;     // horizontal: 0 general, 1 left, 2 centre, 3 right, 4 fill, 5 justify,
                                // 6 centre across selection, 7 distributed, 8 distributed justified
    std::int16_t alcK = -1;     // wrap text: 0 or 1
    std::int16_t alcV = -1;     // vertical: 0 top, 1 centre, 2 bottom, 3 justify, 4 distributed
    std::int16_t alcO = -1;     // orientation (BIFF5): 0 horizontal, 1 stacked, 2 up, 3 down
    std::int16_t sTop = -1;     // border styles (xlLineStyle >> 24)
    std::int16_t sBtm = -1;
    std::int16_t sLft = -1;
    std::int16_t sRit = -1;
    std::int16_t pTop = -1;     // border colours
    std::int16_t pBtm = -1;
    std::int16_t pLft = -1;
    std::int16_t pRit = -1;
    std::int16_t fPat = -1;     // fill pattern: 0 none, 1 solid, 2 to 18 hatches
    std::int16_t fPatFG = -1;   // pattern colour
    std::int16_t fPatBG = -1;   // background colour
    std::int16_t fSFit = -1;    // shrink to fit (BIFF8)
    std::int16_t fMCell = -1;   // merged (BIFF8)
    std::int16_t sgDiag = -1;   // diagonals (BIFF8): 0 none, 1 down, 2 up, 3 both
    std::int16_t sDiag = -1;    // diagonal style
    std::int16_t pDiag = -1;    // diagonal colour
    std::int16_t sIdnt = -1;    // indent (BIFF8)
    std::int16_t alcO97 = 999;  // rotation (BIFF8): 0 to 90 up, 91 to 180 down (90 + degrees), 255 stacked
    std::int16_t Locked = -1;   // 0 or 1
    std::int16_t Hidden = -1;   // formula hidden: 0 or 1
    friend bool operator==(const CellAttr&, const CellAttr&) = default;
};

// An opaque colour: alpha, red, green, blue.
struct Color {
    std::uint8_t a = 255;
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    // 0xAARRGGBB.
    std::uint32_t ToArgb() const {
        return (std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
    }
    friend bool operator==(const Color&, const Color&) = default;
};

// ---------------------------------------------------------------------------
// The workbook object
// ---------------------------------------------------------------------------

class Ledrix {
public:
    // Computes the culture flag from the locale environment (the first
    // non-empty of LC_ALL, LC_MESSAGES, LANG; one that starts with "ja" is
    // Japanese), sets up the default book record, time-out 5000 ms, no
    // password, the system temporary folder.  ErrorNo is 0, or 40 when
    // memory ran out (then the object acts as disposed).
    Ledrix() noexcept;
    // Discards the default book when one is open (nothing is written) and
    // the books of the Ex forms still open, then releases everything.
    virtual ~Ledrix();
    Ledrix(const Ledrix&) = delete;
    Ledrix& operator=(const Ledrix&) = delete;
    Ledrix(Ledrix&&) noexcept;
    Ledrix& operator=(Ledrix&&) noexcept;

    // Does what the destructor does; afterwards every operation reports 50.
    // Calling it again does nothing.
    void Dispose() noexcept;

    // ----- Books -----------------------------------------------------------
    // Results: 0 (or a non-negative engine result) on success; -1 for a
    // failure found before the engine was called; else the engine's negative
    // code.  ErrorNo holds the error number either way.  Every create and
    // open first resets the cursor to A1:A1 and clears ErrorNo; every close
    // resets the cursor and keeps ErrorNo.

    // A new book written to a staging file, to be copied into a stream by
    // CloseBook(mode, stream).  sheetmax <= 0 gives 3 sheets.  305 when the
    // default book is already open; 400 when the process lock was not had.
    std::int32_t CreateBook(std::int32_t sheetmax, std::int32_t version) noexcept;
    // A new book written to strFileName at close.  402 empty name, 401 name
    // longer than 516 units, 305, 400, engine errors (300: file not created).
    std::int32_t CreateBook(std::u16string_view strFileName, std::int32_t sheetmax, std::int32_t version) noexcept;
    // Opens a workbook read only (mode 2).  402, 401, 305, 400; 9 when the
    // file holds both a BIFF5 and a BIFF8 workbook stream.
    std::int32_t ReadBook(std::u16string_view strFileName) noexcept;
    // Template strOverlay, result to a staging file; password from Password().
    std::int32_t OpenBook(std::u16string_view strOverlay) noexcept;
    // Template strOverlay, result written to strFileName (mode 4); with an
    // empty strOverlay, strFileName itself is opened for update (mode 3).
    // Password from Password().
    std::int32_t OpenBook(std::u16string_view strFileName, std::u16string_view strOverlay) noexcept;
    // As above with the given password (nullopt = none).
    std::int32_t OpenBook(std::u16string_view strFileName, std::u16string_view strOverlay,
                          std::optional<std::u16string_view> strPassword) noexcept;
    // Template bytes from the stream (from its position to its end) or the
    // byte array, result to a staging file or to strFileName.  403 for a
    // stream in a failed state or an array whose data() is null; 300 (also
    // the result) when the template bytes could not be staged, including a
    // stream that gave fewer bytes than it announced.
    std::int32_t OpenBookEmbed(std::istream& stream) noexcept;
    std::int32_t OpenBookEmbed(std::span<const std::uint8_t> bytes) noexcept;
    std::int32_t OpenBookEmbed(std::u16string_view strFileName, std::istream& stream) noexcept;
    std::int32_t OpenBookEmbed(std::u16string_view strFileName, std::span<const std::uint8_t> bytes) noexcept;

    // Closes the default book: true writes it, false discards it.  1 when
    // no book is open, 50 without engine, else the engine's close result.
    std::int32_t CloseBook(bool mode) noexcept;
    // As above; a book whose output is a staging file is then copied into
    // the stream at its current position and the staging file removed.  303
    // when that copy fails (stream in a failed state, staging file gone).
    // A book written to a named file leaves the stream untouched.
    std::int32_t CloseBook(bool mode, std::ostream& stream) noexcept;

    // The Ex forms: as the plain forms, but each makes a new book record,
    // returns its id (never 0) through id and makes it current.  They never
    // report 305.  id is 0 when no record could be made.
    std::int32_t CreateBookEx(std::int32_t sheetmax, std::int32_t version, std::uint32_t& id) noexcept;
    std::int32_t CreateBookEx(std::u16string_view strFileName, std::int32_t sheetmax, std::int32_t version,
                              std::uint32_t& id) noexcept;
    std::int32_t ReadBookEx(std::u16string_view strFileName, std::uint32_t& id) noexcept;
    std::int32_t OpenBookEx(std::u16string_view strOverlay, std::uint32_t& id) noexcept;
    std::int32_t OpenBookEx(std::u16string_view strFileName, std::u16string_view strOverlay,
                            std::uint32_t& id) noexcept;
    std::int32_t OpenBookEx(std::u16string_view strFileName, std::u16string_view strOverlay,
                            std::optional<std::u16string_view> strPassword, std::uint32_t& id) noexcept;
    std::int32_t OpenBookEmbedEx(std::istream& stream, std::uint32_t& id) noexcept;
    std::int32_t OpenBookEmbedEx(std::span<const std::uint8_t> bytes, std::uint32_t& id) noexcept;
    std::int32_t OpenBookEmbedEx(std::u16string_view strFileName, std::istream& stream, std::uint32_t& id) noexcept;
    std::int32_t OpenBookEmbedEx(std::u16string_view strFileName, std::span<const std::uint8_t> bytes,
                                 std::uint32_t& id) noexcept;
    // Closes the book of that id as CloseBook does and releases its record;
    // the default record becomes current when it was the current one.  34
    // for an unknown id (nothing happens).
    std::int32_t CloseBookEx(bool mode, std::uint32_t id) noexcept;
    std::int32_t CloseBookEx(bool mode, std::uint32_t id, std::ostream& stream) noexcept;
    // Makes the book of that id current; 0 selects the default book.
    // Returns 0, or -1 with error 34 for an unknown id (current unchanged).
    std::int32_t SelectBook(std::uint32_t id) noexcept;

    // Process lock wait in milliseconds for create and open; 0x7FFFFFFF and
    // above do not lock at all.  Default 5000.
    void WaitTimeout(std::uint32_t ms) noexcept;
    // Folder for staging files ("" = the system temporary folder).  34 for
    // nullopt or more than 260 units (value kept).
    void TempPath(std::optional<std::u16string_view> path) noexcept;
    // Password for protected templates.  34 for nullopt or more than 256
    // units (value kept).
    void Password(std::optional<std::u16string_view> password) noexcept;
    // Stored only.
    void LogFilePath(std::u16string_view path) noexcept;

    // True when the current book's output is a staging file for a stream.
    bool IsStream() const noexcept;
    // File name of the current book (output, read or staging file); "".
    std::u16string GetFileName() const noexcept;
    // How the current book was opened (xlOpenMode); -1 without book.
    std::int32_t GetOpenMode() const noexcept;
    // nVersion = 1 for a BIFF8 book, 0 for BIFF5.  Result 0, or -1 with 50/1.
    std::int32_t GetVersion(std::int32_t& nVersion) noexcept;
    // nVersion = 95 for BIFF5, else the version number the book was created
    // with (-1 for a book made from a template).
    std::int32_t GetVersionExA(std::int32_t& nVersion) noexcept;

    // Appends message and "\r\n" to the file (created when missing); with
    // overWrite 1 an existing file is removed first.  Nothing happens when a
    // text is nullopt; file errors are ignored; ErrorNo is not touched.
    static void WriteLogData(std::optional<std::u16string_view> logFilePath,
                             std::optional<std::u16string_view> message, std::int32_t overWrite) noexcept;

    // ----- Errors ------------------------------------------------------------

    // The error number of the last operation, 0 when it succeeded.
    xlErrorNo ErrorNo() const noexcept { return static_cast<xlErrorNo>(m_nErrorNo); }
    // The English message of ErrorNo(); nullopt when it is 0.
    std::optional<std::u16string> ErrorMessage() const noexcept;
    // The message of any error number; nullopt for 0.
    static std::optional<std::u16string> MessageOf(std::int32_t errorNo) noexcept;

    // ----- Cursor --------------------------------------------------------------
    // The cursor text names the cells the value operations work on: items
    // separated by ",", each a cell or range (b3, A1:C5, A$1), a template
    // variable (text starting with the keyword, "**" by default) or a
    // defined name (any other text, $A$1 included); one suffix "_[x:y]"
    // shifts every item by x columns and y rows.  The text is resolved when
    // an operation runs.  The setters leave 50/1 and keep the cursor when no
    // book is open.

    // Sets the cursor text.  34 for an empty text or one longer than 255
    // units (with the suffix).
    Ledrix& Cell(std::u16string_view cell) noexcept;
    // The cursor text with the offset suffix "_[cx:cy]" when either is not 0.
    Ledrix& Cell(std::u16string_view cell, std::int32_t cx, std::int32_t cy) noexcept;
    Ledrix& CellOff(std::u16string_view cell, std::int32_t cx, std::int32_t cy) noexcept;
    // The single cell (sx, sy), zero-based.
    Ledrix& Pos(std::int32_t sx, std::int32_t sy) noexcept;
    // The range (sx, sy):(ex, ey), zero-based.
    Ledrix& Pos(std::int32_t sx, std::int32_t sy, std::int32_t ex, std::int32_t ey) noexcept;
    Ledrix& PosOff(std::int32_t sx, std::int32_t sy, std::int32_t ex, std::int32_t ey) noexcept;
    // The cursor text as set.
    std::u16string CellText() const noexcept;

    // First cell of the cursor, names and variables resolved; (-1, -1) when
    // it does not resolve or no book is open.
    void GetCurrentPos(std::int32_t& px, std::int32_t& py) noexcept;
    // Column and row of the first corner of a plain address; (-1, -1) for a
    // name or variable.
    Size GetCellPos(std::u16string_view cell) noexcept;
    // The cursor's first item as an area, plain addresses only; -1 where
    // absent.
    Rect GetCellScope() noexcept;
    // The cursor's first item with its start resolved like GetCurrentPos and
    // an absent end set to the start.
    void GetCellScope2(Rect& area) noexcept;
    // Last column and row of the current sheet's value cells (MaxData) or of
    // all its cell records, blanks included (MaxArea); (0, 0) for none.
    Size MaxData(std::int32_t pt) noexcept;
    Size MaxArea(std::int32_t pt) noexcept;
    // Top-left cell of the merged area holding (x, y); (x, y) when none.
    Point GetMergeTop(std::int32_t x, std::int32_t y) noexcept;

    // ----- Values ------------------------------------------------------------
    // The setters write at every cell of the cursor in order (items left to
    // right, each row by row), stopping at the first failure: 32 for an item
    // that does not resolve or starts off the sheet (earlier cells stay
    // written), else the engine's error.  On a book opened with ReadBook
    // they do nothing and leave ErrorNo as it was.  The ...2 forms give the
    // cells the cell format (XF) attr; the others use 15, which keeps an
    // existing cell's format.

    // Text; a line feed turns on wrapping, one leading apostrophe is
    // dropped.  nullopt writes blank cells.
    void Str(std::optional<std::u16string_view> value) noexcept;
    void Str2(std::optional<std::u16string_view> value, std::int32_t attr) noexcept;
    // 32-bit integer (RK record when it fits 30 bits, else NUMBER).
    void Long(std::int32_t value) noexcept;
    void Long2(std::int32_t value, std::int32_t attr) noexcept;
    // 64-bit float; NaN or infinity: 7, nothing written.
    void Double(double value) noexcept;
    void Double2(double value, std::int32_t attr) noexcept;
    // By the value's kind: small integers as Long, wide integers and floats
    // as Double, a date-time as its serial number, anything else as text
    // (a bool as "True"/"False").  Value writes a text starting with "=" as
    // a formula; Value2 writes every text as text.  Empty: nothing.
    void Value(const Variant& value) noexcept;
    void Value2(const Variant& value, std::int32_t attr) noexcept;
    // A formula; 34 for an empty text, 100 to 109 when it does not compile.
    void Func(std::u16string_view func) noexcept;
    // A formula with a cached answer (a number, or a text of at most 8192
    // units, else 31); an empty value, DBNull or empty text: no answer.
    void Func2(std::u16string_view func, const Variant& answer) noexcept;

    // Getters of the cursor's first cell (names resolved, variables not).
    // Booleans and error values read as "TRUE"/"FALSE"/"#N/A"... (Str,
    // Value) or their code -1, 0, 1..7 (Long, Double).  A text that does
    // not parse as a number gives 7 and 0.  Without book: "", 0, 0.0, "".
    std::u16string Str() noexcept;
    std::int32_t Long() noexcept;
    double Double() noexcept;
    Variant Value() noexcept;

    // Read books (ReadBook): the number of shared strings of a BIFF8 book
    // (-1 without book), and string index ("" when absent; 34 for a
    // negative index).
    std::int32_t SharedStringCount() noexcept;
    std::u16string SharedStringData(std::int32_t index) noexcept;
    // Reads one cell record of the current sheet of a read book from offset
    // on (an offset before the sheet's first record counts from there): its
    // column, row, cell format, text, type (0 blank, 1 text, booleans and
    // errors as their text, 2 number) and number.  poffset and the result
    // are the offset for the next call: 0 at the sheet's end, -1 when the
    // sheet has no cell table left.  Without book nothing is written and the
    // result is -1.
    std::int32_t GetReadBin(std::int32_t& cx, std::int32_t& cy, std::int32_t& xfno, std::u16string& data,
                            std::int32_t& typedata, double& dbldata, std::int32_t& longdata, std::int32_t offset,
                            std::int32_t& poffset) noexcept;

    // What the number in cell (x, y) of the current sheet is: 1 an integer,
    // 2 a floating-point number, 3 a number whose format shows a date or a
    // time, 0 anything else (text, boolean, no cell, no book).
    std::int32_t GetDataType(std::int32_t x, std::int32_t y) noexcept;
    // The text of number format formatno; "" when the book has none of that
    // number, or without book.
    std::u16string GetFormat(std::int32_t formatno) noexcept;
    // Data validations of the current sheet: their number (0 without book
    // or when the engine has none to give), and validation index (an empty
    // record when absent; 50/1 without engine or book).
    std::int32_t GetDataValidationCount() noexcept;
    DataValidation GetDataValidation(std::int32_t index) noexcept;

    // Renders a value as the spreadsheet shows it through a number-format
    // code: typedata 2 (number) or 3 (date) renders dbl, anything else the
    // text data.  mode 0 shows 12 significant digits, 1 shows 15.  pColor
    // receives the palette index the chosen section names and is left as it
    // was when it names none.  "" when nothing is displayed or the object
    // was disposed.
    std::u16string FormatCellData(std::int32_t typedata, std::u16string_view data, double dbl,
                                  std::u16string_view format, std::int32_t mode, std::int32_t& pColor) noexcept;

    // Formats text and numbers with 15 significant digits and "." as the
    // decimal point, whatever the locale; parses the same forms.
    static std::u16string NumberToText(double value);
    static bool TextToNumber(std::u16string_view text, double& value);
    static bool TextToInteger(std::u16string_view text, std::int32_t& value);

    // ----- Template variables (api/Variables.cpp) --------------------------------
    // A variable is a cell (or text box) of a template whose text begins
    // with the keyword, "**" unless changed: Cell(u"**Total").Str(...)
    // writes at every place of "**Total" on the current sheet.  Names
    // include the keyword and compare without regard to case.

    // The keyword of this object's cursor and of every template the process
    // loads from now on (process-wide).  Empty: 34; longer than 32 units: 34,
    // nothing changes.  Needs no book.
    void KeyWord(std::u16string_view keyword) noexcept;
    std::u16string KeyWord() noexcept;
    // Which keyword texts later template loads register (xlVarInsertMode
    // flags; process-wide).  Needs no book.
    void VarInsertMode(std::int32_t mode) noexcept;
    std::int32_t VarInsertMode() noexcept;
    // True when the variable has a cell on the current sheet (ErrorNo
    // unchanged) or a text box shows it (ErrorNo 0); otherwise false with
    // ErrorNo 34.  Empty name: 34; no book: 50/1.
    bool VarCheck(std::u16string_view strVarName) noexcept;
    // Place number nIndex (from 0, rows first, then columns) of the variable
    // on the current sheet: width = column, height = row; (-1, -1) with
    // ErrorNo 37 when there are fewer places, 34 for a negative index.
    Size VarNamePos(std::u16string_view varname, std::int32_t nIndex) noexcept;
    // Every place of every variable of the current sheet, in variable-table
    // order (name, then row, then column); nullopt when there is none, or
    // without book (50/1).  Names of 256 units or more are left out.
    std::optional<std::vector<CellPositions>> GetVarNames() noexcept;

    // ----- Cell attributes -----------------------------------------------------
    // The setters change the format of every cell of the cursor (items left
    // to right, each row by row; a template variable at each of its places,
    // from the last to the first), merging the change into what the cell
    // has.  32 for an item that does not resolve, 37 for a variable without
    // a place, 6 on a book opened with ReadBook, else the engine's error;
    // cells before a failure keep the change.  Font properties give each
    // cell its own font with only that property changed.

    // Number-format code (1 to 255 units, else 34; "G/標準" means
    // "General"; [赤] and the other Japanese colour names are translated).
    void Format(std::u16string_view format) noexcept;
    // Font name (1 to 32 units, else 34), size in points (1 to 409, else
    // 34), colour index (xlColor), style bits (xlFontStyle), underline
    // (xlFontULine).
    void FontName(std::u16string_view name) noexcept;
    void FontPoint(double point) noexcept;
    void FontColor(std::int32_t color) noexcept;
    void FontStyle(std::int32_t style) noexcept;
    void FontULine(std::int32_t uline) noexcept;
    // Border lines (xlLineStyle plus a colour index); lsNone removes the
    // line.  LineRightUp and LineLeftUp are the diagonals from the bottom
    // left and from the top left; lsNone on either removes both.
    void LineRight(std::uint32_t line) noexcept;
    void LineLeft(std::uint32_t line) noexcept;
    void LineTop(std::uint32_t line) noexcept;
    void LineBottom(std::uint32_t line) noexcept;
    void LineRightUp(std::uint32_t line) noexcept;
    void LineLeftUp(std::uint32_t line) noexcept;
    // Fill pattern (xlPattern plus the pattern colour index; patterns
    // above 18 mean none) and background colour.  A background colour alone
    // gives a solid fill of that colour; 0 removes the fill.
    void Pattern(std::uint32_t fill) noexcept;
    void BackColor(std::int32_t color) noexcept;
    // Alignment (xlPosHorz, xlPosVert) and text direction (xlPosTurn).
    void PosHorz(std::int32_t value) noexcept;
    void PosVert(std::int32_t value) noexcept;
    void PosTurn(std::int32_t value) noexcept;
    // Wrap text; shrink to fit (BIFF8).
    void OverReturn(bool value) noexcept;
    void Fit(bool value) noexcept;
    // Merges each item of the cursor into one cell (BIFF8); 34 for an item
    // of a single cell.  false leaves merged areas as they are.
    void Joint(bool value) noexcept;
    // Cell protection: locked, and formula hidden (take effect when the
    // sheet is protected).
    void Locked(bool value) noexcept;
    void Hidden(bool value) noexcept;
    // Whether the cursor's first cell is locked (its format's flag); false
    // without book.
    bool Locked() noexcept;

    // Draws border lines of one kind (xlBoxType) on every item of the
    // cursor; every style of xlLineStyle with any colour index.  34 for a
    // style above lsSlantDashDot or a kind outside 0 to 5; 32 for an item
    // that does not resolve (variables are not taken).
    void Box(std::uint32_t line, std::int32_t box) noexcept;

    // The getters answer for books being written and for books opened with
    // ReadBook.
    // Format (XF) index of the cursor's first cell: 15 when the cell has no
    // record or the book was opened with ReadBook; -1 without book.
    std::int32_t AttrNo() noexcept;
    // The attributes of format xfno (negative: 15).  0; -1 for a format the
    // book does not have; -6 for a BIFF5 book being written.  attr is every
    // field -1 (rotation 999) when nothing was read.
    std::int32_t GetAttr(std::int32_t xfno, CellAttr& attr) noexcept;
    // Numbers of cell formats (XF records), number formats (FORMAT records)
    // and fonts of the book.  0, or -1 without book.
    std::int32_t GetAttrCnt(std::int32_t& attr, std::int32_t& format, std::int32_t& font) noexcept;
    // One field (xlAttrType) of the cursor's first cell's format; 0 for a
    // selector outside 0 to 16; -1 without book or when it cannot be read.
    std::int32_t GetAttrDetails(std::int32_t attr) noexcept;
    // Font fontno (the file format numbers fonts 0 to 3 and 5 on): name (at
    // most 511 units), size in points, colour index (0 automatic), style
    // bits, underline.  In a book being written a number it does not have
    // (and 4, which stands for 5) gives the default font's name and size; in
    // a read book it gives -1.  0, or a negative result with the outputs
    // untouched.
    std::int32_t GetFontInfo(std::int32_t fontno, std::u16string& fontname, double& fontpoint,
                             std::int32_t& fontcolor, std::int32_t& fontstyle, std::int32_t& fontuline) noexcept;
    // As GetFontInfo with a name of at most 64 units; the outputs are
    // written even when the font cannot be read (empty name, zeros).
    std::int32_t GetFont(std::int32_t fontno, std::u16string& fontname, double& fontpoint, std::int32_t& fontcolor,
                         std::int32_t& fontstyle, std::int32_t& fontuline) noexcept;
    // The book's 64 palette colours: 0 to 7 the fixed colours (black, white,
    // red, green, blue, yellow, magenta, cyan), 8 on the entries of the
    // book's PALETTE record, white after them.  nullopt without book (50/1)
    // and, with ErrorNo untouched, for a book without PALETTE record (the
    // default palette).
    std::optional<std::vector<Color>> GetPalette() noexcept;

private:
    // Applies attribute property sel (text, number or integer value) to
    // every cell of the cursor.
    void SetAttr(std::int32_t sel, std::u16string_view text, double number, std::int64_t value) noexcept;
    // ----- end of Cell attributes ----------------------------------------------

public:
    // ----- Sheet commands (api/Sheets.cpp) ----------------------------------------
    // On the current book and sheet.  Without engine or book: 50 or 1 and
    // the neutral result ("", -1, 0).

    // Name of the current sheet: 1 to 31 units (else 34); the book refuses
    // the characters \ / : [ ] ? * and another sheet's name (34).
    void SheetName(std::u16string_view name) noexcept;
    std::u16string SheetName() noexcept;
    // Makes sheet n (0 to SheetCount() - 1, else 34 and the current sheet
    // stays) the current sheet of this object and of the book.
    void SheetNo(std::int32_t n) noexcept;
    // Number of sheets of the book; -1 without book.
    std::int32_t SheetCount() noexcept;
    // Width of the columns of every cursor item, in characters (12.5 is
    // twelve and a half characters, kept to hundredths); a negative width
    // is a raw width of |width| / 256 characters.  A template variable item
    // takes the column of the variable's first place (37 when it has none);
    // 32 for an item that does not resolve; the book refuses widths above
    // 255 characters (34) and columns beyond IV (32).  Stops at the first
    // failure.
    void ColWidth(std::int32_t width) noexcept;
    void ColWidthEx(double width) noexcept;
    void ColWidth2(std::int32_t width) noexcept;
    // The raw width of the cursor's first column in 1/256 of a character,
    // negated, so that ColWidth2(ColWidth2()) keeps the width; 0 without
    // book.
    std::int32_t ColWidth2() noexcept;
    // Height in points of every row of every cursor item (items as for
    // ColWidthEx); 34 for a negative height, the book refuses heights above
    // 409 points (34).  0 hides the rows.
    void RowHeight(double height) noexcept;
    void RowHeight2(double height) noexcept;
    // Height in points of the cursor's first row; 0.0 without book.
    double RowHeight2() noexcept;
    // Grid lines of the current sheet shown (true) or hidden.
    void ModeGrid(bool flag) noexcept;
    // Zoom of the current sheet in percent, 10 to 400 (else 34).
    void Zoom(std::int32_t percent) noexcept;

private:
    // The width (columns) or height setter's walk over the cursor items;
    // stores the error number.
    void SizeWalk(bool columns, std::int32_t width, double height) noexcept;
    // ----- end of Sheet commands ---------------------------------------------------

protected:
    // Stores the absolute value of the number as the error number.
    void SetError(std::int32_t errorNo) noexcept;

private:
    struct State;
    std::unique_ptr<State> m_state;  // null once disposed
    std::int32_t m_nErrorNo = 0;

    template <class R, class F>
    R Guard(R neutral, F&& f) noexcept;
    void Initialize(bool clearError);
    bool IsValid();
    bool IsReadMode() const;
    tagBOOKINFO* TakeRecord(std::uint32_t* exId);
    std::int32_t CheckFileName(std::u16string_view name);
    std::optional<std::u16string_view> DefaultPassword() const;
    std::int32_t DoCreate(std::optional<std::u16string_view> fileName, std::int32_t sheetmax, std::int32_t version,
                          std::uint32_t* exId);
    std::int32_t DoRead(std::u16string_view fileName, std::uint32_t* exId);
    std::int32_t DoOpen(tagBOOKINFO* rec, std::u16string_view fileName, std::u16string_view tpl, bool embedded,
                        std::optional<std::u16string_view> password);
    std::int32_t OpenCommon(std::optional<std::u16string_view> fileName, std::u16string_view tpl,
                            std::optional<std::u16string_view> password, std::uint32_t* exId);
    std::int32_t EmbedCommon(std::optional<std::u16string_view> fileName, const char* data, std::size_t size,
                             bool isNull, std::uint32_t* exId);
    std::int32_t EmbedStream(std::optional<std::u16string_view> fileName, std::istream& stream, std::uint32_t* exId);
    std::int32_t DoClose(tagBOOKINFO& rec, bool mode, std::ostream* stream);
    std::int32_t CloseEx(bool mode, std::uint32_t id, std::ostream* stream);
    Size LastPos(std::int32_t pt, std::int32_t dataOnly);
    template <class OnVar, class OnCell>
    void WriteWalk(OnVar&& onVar, OnCell&& onCell);
    bool ReadFirstCell(std::int32_t& type, std::int32_t& i, double& d, std::u16string& text);
};

}  // namespace LedrixR
