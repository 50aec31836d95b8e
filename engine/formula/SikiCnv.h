// The formula compiler: formula text as a user types it (=SUM(A1:B2)*2)
// into the reverse-Polish token stream of a BIFF5 or BIFF8 FORMULA record.
//
// Grammar, in short:
//  - English function names, "," between arguments, A1 references with "$"
//    marks, ranges (A1:B2, A:C, 1:3), 3D references (Sheet2!A1,
//    'Sheet 2'!A1:B2, Sheet2:Sheet3!A1), defined names the book knows,
//    numbers (1, 1.5, 1.5E+3), strings ("a""b"), TRUE / FALSE, error
//    literals (#DIV/0!), array constants ({1,2;3,4}), signs and %.
//  - Spaces outside strings and quoted sheet names are dropped: "1 2" is 12.
//  - Precedence, tightest first: signs, %, ^, * /, + -, &, comparisons;
//    equal levels group left to right (2^3^2 is 64).  A sign in front of a
//    number belongs to the number (-2^2 is 4).
//  - Anything else is refused; the compiler never emits a stream that a
//    reader would reject.
//
// The compiler sees the book only through IFormulaContext, so it can be
// driven alone.  One TSikiCnv may compile many texts; each compile starts
// from a reset state and reuses the buffers of the previous one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/formula/FormulaCodes.h"
#include "engine/formula/FuncTable.h"

namespace LedrixR {

// What the compiler needs to know about the book.  Sheet names are matched
// without regard to case.
class IFormulaContext {
public:
    virtual ~IFormulaContext() = default;
    // The 0-based book index of a sheet a formula of the writing sheet may
    // refer to (a sheet of the book that the writing sheet declared as a
    // reference sheet), or -1.
    virtual int RefSheet(std::u16string_view name) = 0;
    // BIFF8: the index of the EXTERNSHEET entry (own-book SUPBOOK, first,
    // last), appended when the book has none yet; negative when the table
    // cannot grow.  Called only for a text that compiled.
    virtual int XtiIndex(int first, int last) = 0;
    // BIFF5: the 1-based position among the writing sheet's EXTERNSHEET
    // records of the record naming book sheet `sheet`, or negative.  Called
    // only for a text that compiled.
    virtual int ExternSheetIndex(int sheet) = 0;
    // The 1-based NAME index of a defined name the writing sheet sees, or
    // -1.  The name is as typed (the book compares without regard to case).
    virtual int NameIndex(std::u16string_view name) = 0;
};

class TSikiCnv {
public:
    // Limits of one compile.
    static constexpr std::size_t kMaxText = 4096;      // UTF-16 units of formula text
    static constexpr std::size_t kMaxBytes = 2800;     // token stream with array data
    static constexpr std::size_t kMaxTokens = 1280;    // intermediate tokens
    static constexpr std::size_t kMaxStack = 256;      // pending operators, parentheses and calls
    static constexpr std::size_t kMaxElements = 256;   // array constant elements, all arrays together
    static constexpr std::size_t kMaxString = 255;     // characters of one string literal

    TSikiCnv();
    TSikiCnv(const TSikiCnv&) = delete;
    TSikiCnv& operator=(const TSikiCnv&) = delete;

    // Compiles `text` into the BIFF8 (bIs97) or BIFF5 encoding, writing the
    // stream to dat (room for size bytes; at most kMaxBytes are used; no
    // byte is written beyond them).  Returns the stream's byte length, or a
    // negative FE_ code (also kept in Error()); after a failure the bytes
    // in dat mean nothing.  ctx may be null: then no 3D reference or name
    // compiles.
    int STRtoSIKI(std::u16string_view text, bool bIs97, IFormulaContext* ctx, std::uint8_t* dat,
                  std::size_t size);

    int Error() const { return m_nError; }
    // Bytes of the last stream: all of it, and the token part alone (the
    // FORMULA record's token length; array constant data follows it).
    int EncodedLength() const { return m_nEncoded; }
    int TokenLength() const { return m_nTokenBytes; }

private:
    // Lexemes.
    enum class Lx : std::uint8_t { End, Operand, String, Error, Op };
    enum : std::uint8_t { kOpLE = 1, kOpGE = 2, kOpNE = 3 };   // two-character comparisons
    struct Lexeme {
        Lx kind = Lx::End;
        char16_t op = 0;          // Op: the character, or kOpLE / kOpGE / kOpNE
        bool bQuoted = false;     // Operand: had a quoted part
        std::uint8_t err = 0;     // Error: the error code; 0xFF for #REF!
        std::uint32_t off = 0;    // Operand: text in m_opPool; String: text in m_strPool
        std::uint32_t len = 0;
    };

    // Intermediate tokens, in output order.
    enum class TK : std::uint8_t { Int, Num, Bool, Err, RefErr, Str, Miss, Op, Ref, Area, Ref3d, Area3d, Name, Func, Array };
    enum : std::uint8_t {
        kSigned = 0x01,       // a sign follows the reference
        kFinal = 0x02,        // operand class decided
        kSheetRange = 0x04,   // 3D reference over more than one sheet
    };
    enum : std::uint8_t { kAbsC1 = 0x01, kAbsR1 = 0x02, kAbsC2 = 0x04, kAbsR2 = 0x08 };
    struct Tok {
        TK kind = TK::Op;
        std::uint8_t code = 0;    // Op: the token code; operands: the class offset once final
        std::uint8_t flags = 0;
        std::uint8_t abs = 0;     // "$" marks
        std::uint16_t c1 = 0, c2 = 0;
        std::uint16_t r1 = 0, r2 = 0;
        std::uint16_t s1 = 0, s2 = 0;   // sheets of a 3D reference; NAME index; Int value
        std::uint32_t off = 0, len = 0; // Str: text in m_strPool; Array: index into m_arrays
        std::uint8_t argc = 0;
        double num = 0;
        const FUNCTBL_t* fn = nullptr;
    };

    // Pending operators, parentheses and calls.
    enum class SK : std::uint8_t { Op, Paren, Call };
    struct StackEnt {
        SK kind = SK::Op;
        std::uint8_t code = 0;    // Op: token code
        std::uint8_t prec = 0;    // Op: precedence level
        std::uint8_t sign = 0;    // Paren, Call: the sign written before it
        std::uint16_t argc = 0;   // Call: arguments closed so far
        std::uint32_t argStart = 0;   // Call: first token of the open argument
        const FUNCTBL_t* fn = nullptr;
    };

    struct RefPart {
        bool bCol = false, bRow = false;
        bool bColAbs = false, bRowAbs = false;
        std::uint16_t col = 0;
        std::uint32_t row = 0;
    };

    struct ArrayInfo {
        std::uint16_t cols = 0, rows = 0;
        std::uint32_t firstElem = 0;
        std::uint32_t firstRow = 0;   // into m_rowLens
    };
    enum : std::uint8_t { kElemEmpty = 0x00, kElemNum = 0x01, kElemStr = 0x02, kElemBool = 0x04 };
    struct Element {
        std::uint8_t type = kElemEmpty;
        double num = 0;
        std::uint32_t off = 0, len = 0;
    };

    int Compile(std::u16string_view text);

    // Lexer.
    int Next(Lexeme& lx);
    int Peek(const Lexeme*& lx);
    int Lex(Lexeme& lx);
    int LexOperand(Lexeme& lx);
    int LexString(Lexeme& lx);
    int LexError(Lexeme& lx);
    void SkipSpaces();
    std::u16string_view OpText(const Lexeme& lx) const { return std::u16string_view(m_opPool).substr(lx.off, lx.len); }

    // Parser.
    int OperandPosition(const Lexeme& lx);
    int OperatorPosition(const Lexeme& lx);
    int OperandText(const Lexeme& lx);
    int FunctionCall(std::u16string_view name);
    int Sheets(const Lexeme& a, const Lexeme* b, int& first, int& last);
    int Reference3d(int first, int last);
    int CellOrRange(std::u16string_view a, std::u16string_view b, bool bHaveB, bool b3d, int first, int last);
    int ArrayConstant();
    int BinaryOp(std::uint8_t code, std::uint8_t prec);
    int CloseParen();
    int Comma();
    int FinishCall();
    int PushTok(const Tok& t);
    int PushOp(std::uint8_t code);
    int PushStack(const StackEnt& e);
    int ApplySign(std::uint8_t sign);
    int PopBinary();
    void CloseArgument(std::size_t callPos);
    void FinishTopLevel();
    bool InsideCall() const;

    bool ParseRefPart(std::u16string_view s, RefPart& p) const;
    static bool NumberText(std::u16string_view s, std::uint8_t sign, Tok& t);

    // Encoder.
    int Encode(std::uint8_t* dat);

    std::u16string_view m_text;
    std::size_t m_pos = 0;
    bool m_bIs97 = true;
    IFormulaContext* m_pCtx = nullptr;
    std::uint32_t m_nMaxRow = 65536;
    std::size_t m_nLimit = kMaxBytes;

    int m_nError = 0;
    int m_nEncoded = 0;
    int m_nTokenBytes = 0;

    std::vector<Tok> m_toks;
    std::vector<StackEnt> m_stack;
    std::vector<ArrayInfo> m_arrays;
    std::vector<Element> m_elems;
    std::vector<std::uint16_t> m_rowLens;   // element count of every array row, arrays in order
    std::u16string m_opPool;                // operand texts of this compile
    std::u16string m_strPool;               // string literals of this compile
    std::vector<std::uint8_t> m_scratch;     // one encoded string
    std::vector<std::uint32_t> m_refs3d;    // token index of every 3D reference
    std::vector<std::uint32_t> m_at3d;      // stream offset of every 3D reference's sheet field

    Lexeme m_peek;
    bool m_bPeeked = false;

    bool m_bExpectOperand = true;
    bool m_bArgStart = false;     // just after a call's "(" or an argument's ","
    std::uint8_t m_bySign = 0;    // pending sign: 0, '+' or '-'
};

}  // namespace LedrixR
