// Formula tokens of a template: operand sizes and the expansion of shared
// formulas into per-cell formulas.
//
// A column of filled-down formulas is stored once: each FORMULA cell holds
// only a ptgExp token naming the shared formula's first cell, and one
// SHRFMLA record (0x04BC) after the first cell holds the tokens for the whole
// range, with relative references stored as offsets from the cell that
// evaluates them:
//
//   ptgRefN  0x2C/0x4C/0x6C   BIFF8: row (u16), column word (u16; bit 15
//                             row relative, bit 14 column relative, low byte
//                             the column or, when relative, a signed 8-bit
//                             offset; writers that store a 14-bit signed
//                             offset leave bits 8-13 set for negative ones)
//                             BIFF5: row word (bits 0-13 row, bit 15 row
//                             relative, bit 14 column relative), column byte
//   ptgAreaN 0x2D/0x4D/0x6D   BIFF8: first row, last row, first column word,
//                             last column word; BIFF5: first row word, last
//                             row word, first column byte, last column byte
//
// Expanding turns every RefN/AreaN into the Ref/Area of the same operand
// class (bit 3 of the code cleared) with absolute positions for the cell:
// relative rows and columns get the cell's row and column added, modulo the
// sheet size, so a stored offset of -1 on row 0 wraps as Excel and POI read
// it.  Absolute parts and every other token are left as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace LedrixR {

// Bytes of token code's operand (after the code byte) at p, with avail
// bytes of the stream left after the code byte: -1 for a token this walker
// does not know or one whose operand runs past the stream.  String tokens
// and ptgAttr's CHOOSE jump table are measured from their own fields.
int FormulaOperandSize(std::uint8_t code, const std::uint8_t* p, std::size_t avail, bool biff8);

// Expands the tokens of a shared formula in place for the cell (col, row).
// Returns 0 when every token was walked, -1 when a token is unknown or runs
// past the end; on -1 the tokens are left exactly as they came in.
int ExpandSharedTokens(std::span<std::uint8_t> tokens, std::uint32_t col, std::uint32_t row, bool biff8);

}  // namespace LedrixR
