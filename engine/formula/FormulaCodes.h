// Result codes of the formula compiler.
//
// TSikiCnv::STRtoSIKI returns one of these (and keeps it as its error code);
// the engine's formula writers report every one of them as XE_FORMULA, except
// a compiler that could not be built.
#pragma once

namespace LedrixR {

enum : int {
    FE_OK = 0,
    FE_FORMULA = -100,    // engine level: the formula text does not compile
    FE_MEMORY = -101,     // no memory; more than 1280 intermediate tokens; more than 256 array elements
    FE_TEXTLEN = -102,    // the text is longer than 4096 UTF-16 units
    FE_SYNTAX = -104,     // anything the grammar does not accept (unknown name, bad reference,
                          // missing operand, two operands in a row, nesting too deep, ...)
    FE_PAREN = -105,      // unbalanced parentheses, array constant not closed
    FE_ARGCOUNT = -106,   // a function called with too few or too many arguments
    FE_COMMA = -107,      // "," outside a function's argument list
    FE_TOOBIG = -108,     // the token stream is longer than 2800 bytes or the caller's buffer
    FE_STRLEN = -109,     // a string literal longer than 255 characters
};

}  // namespace LedrixR
