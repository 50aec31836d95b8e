// The error messages.  Numbers map to keys, keys to English texts; both
// tables are compiled in, so a lookup never touches the file system.
#include "api/detail/Errors.h"

#include <cstdlib>
#include <limits>

namespace LedrixR {

namespace {

// Both tables hold views of string literals, which live as long as the program. The views that
// ErrorKey and ErrorText return can therefore be kept without a copy.
struct KeyEntry {
    std::int32_t no;
    std::u16string_view key;
};

// Searched from the front, so the order of the rows has no effect unless a number appears twice;
// then the first row wins. A new number also needs a row in kTexts under the same key, or its
// message comes out empty.
constexpr KeyEntry kKeys[] = {
    {1, u"errDontOpen"},     {2, u"errFileHandle"},       {3, u"errNotOpen"},     {4, u"errSheetNo"},
    {5, u"errWrite"},        {6, u"errAction"},           {7, u"errDataCat"},     {8, u"errErrorValue"},
    {9, u"errComboFile"},    {20, u"errClear"},           {21, u"errCopy"},       {22, u"errPaste"},
    {23, u"errInsert"},      {24, u"errDelete"},          {31, u"errLength"},     {32, u"errLocate"},
    {33, u"errAttr"},        {34, u"errParam"},           {35, u"errNoData"},     {36, u"errEndOfData"},
    {37, u"errVarPoint"},    {38, u"errBreakCount"},      {40, u"errMemory1"},    {41, u"errMemory2"},
    {50, u"errOther"},       {100, u"errFunction"},       {300, u"errCreate"},    {301, u"errTempCreate"},
    {302, u"errTempOpen"},   {303, u"errStream"},         {304, u"errProtect"},   {305, u"errDoubleOpen"},
    {400, u"errMutex"},      {401, u"errMaxFileName"},    {402, u"errInvalidFileName"},
    {403, u"errEmbedFile"},
};

// Texts hang on the key and not on the number, so each message can be looked up by name alone.
struct TextEntry {
    std::u16string_view key;
    std::u16string_view text;
};

// The first row, errError, has no number in kKeys. It is the text for each number that table does
// not list.
constexpr TextEntry kTexts[] = {
    {u"errError", u"The operation failed."},
    {u"errDontOpen", u"No workbook is open."},
    {u"errFileHandle", u"The workbook handle or record is not valid."},
    {u"errNotOpen", u"The workbook is not open in the engine."},
    {u"errSheetNo", u"The sheet number is out of range."},
    {u"errWrite", u"The workbook file could not be written."},
    {u"errAction", u"The operation is not possible on this workbook."},
    {u"errDataCat", u"The value has an unusable kind or form."},
    {u"errErrorValue", u"The value is an error value."},
    {u"errComboFile", u"The file holds both an Excel 95 and an Excel 97 workbook, or no file name was given."},
    {u"errClear", u"The cells could not be cleared."},
    {u"errCopy", u"The cells could not be copied."},
    {u"errPaste", u"The cells could not be pasted."},
    {u"errInsert", u"The rows or columns could not be inserted."},
    {u"errDelete", u"The rows or columns could not be deleted."},
    {u"errLength", u"The text is too long, or empty where a text is required."},
    {u"errLocate", u"The cell position or name does not resolve, or lies outside the sheet."},
    {u"errAttr", u"The cell attribute is not valid."},
    {u"errParam", u"An argument is not valid."},
    {u"errNoData", u"There is no data."},
    {u"errEndOfData", u"The end of the data was reached."},
    {u"errVarPoint", u"The template variable was not found."},
    {u"errBreakCount", u"The page break could not be set."},
    {u"errMemory1", u"Memory is exhausted."},
    {u"errMemory2", u"Memory is exhausted."},
    {u"errOther", u"The workbook engine is not available."},
    {u"errFunction", u"The formula is not valid."},
    {u"errCreate", u"The workbook file or a temporary copy could not be created."},
    {u"errTempCreate", u"A temporary file could not be created."},
    {u"errTempOpen", u"A temporary file could not be opened."},
    {u"errStream", u"The workbook could not be copied into the stream."},
    {u"errProtect", u"The sheet or workbook is protected."},
    {u"errDoubleOpen", u"A workbook is already open."},
    {u"errMutex", u"The workbook lock was not acquired within the wait time."},
    {u"errMaxFileName", u"The file name is longer than 516 characters."},
    {u"errInvalidFileName", u"The file name is missing or empty."},
    {u"errEmbedFile", u"No template stream or byte array was given."},
};

}  // namespace

// Turns 0 into an empty key, since 0 means no error. An unlisted number such as 10 gives errError,
// so a nonzero number never ends up without a key.
std::u16string_view ErrorKey(std::int32_t errorNo) {
    if (errorNo == 0) return {};
    for (const auto& e : kKeys)
        if (e.no == errorNo) return e.key;
    return u"errError";
}

// An unknown or empty key matches no row and gives an empty view, not the general message; the
// fallback to errError happens earlier, in ErrorKey.
std::u16string_view ErrorText(std::u16string_view key) {
    for (const auto& e : kTexts)
        if (e.key == key) return e.text;
    return {};
}

// Turns an engine result into an error number. The plain rule drops the sign, so -4 becomes 4, and
// positive numbers pass through, which lets SetError take either form. The command matters for the
// few results that mean something else in one operation.
std::int32_t ErrorFromResult(std::int32_t result, ErrCommand cmd) {
    // -1 would become 1, "No workbook is open". For the cell commands it means that the operation
    // itself failed, so Delete gives 24 and Paste gives 22. Commands not named here fall through
    // to the plain rule.
    if (result == -1) {
        switch (cmd) {
        case ErrCommand::Delete: return 24;
        case ErrCommand::Clear: return 20;
        case ErrCommand::Insert: return 23;
        case ErrCommand::Copy:
        case ErrCommand::CopySheet: return 21;
        case ErrCommand::Paste: return 22;
        default: break;
        }
    }
    if (result == -10 && cmd == ErrCommand::CopySheet) return 21;
    // 11 has no row in kKeys and would show the general message. For a create the result becomes
    // 9, the number that DoRead and DoOpen reach by changing -11 to -9 themselves.
    if (result == -11 && cmd == ErrCommand::CreateOpen) return 9;
    // The smallest 32-bit value has no positive counterpart, and negating it would overflow. It is
    // mapped to the largest value instead.
    if (result == std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::max();
    return result < 0 ? -result : result;
}

}  // namespace LedrixR
