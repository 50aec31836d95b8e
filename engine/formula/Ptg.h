// Formula token codes (BIFF5 and BIFF8 parsed expressions).
//
// Operand tokens carry their class in bits 5-6 of the code: a reference-
// class base code, + 0x20 value class, + 0x40 array class.
#pragma once

#include <cstdint>

namespace LedrixR {

enum : std::uint8_t {
    kPtgAdd = 0x03,
    kPtgSub = 0x04,
    kPtgMul = 0x05,
    kPtgDiv = 0x06,
    kPtgPower = 0x07,
    kPtgConcat = 0x08,
    kPtgLT = 0x09,
    kPtgLE = 0x0A,
    kPtgEQ = 0x0B,
    kPtgGE = 0x0C,
    kPtgGT = 0x0D,
    kPtgNE = 0x0E,
    kPtgUplus = 0x12,
    kPtgUminus = 0x13,
    kPtgPercent = 0x14,
    kPtgParen = 0x15,
    kPtgMissArg = 0x16,
    kPtgStr = 0x17,
    kPtgErr = 0x1C,
    kPtgBool = 0x1D,
    kPtgInt = 0x1E,
    kPtgNum = 0x1F,
    // Reference-class base codes.
    kPtgArray = 0x20,
    kPtgFunc = 0x21,
    kPtgFuncVar = 0x22,
    kPtgName = 0x23,
    kPtgRef = 0x24,
    kPtgArea = 0x25,
    kPtgRefErr = 0x2A,
    kPtgRef3d = 0x3A,
    kPtgArea3d = 0x3B,
};

// Error values of tErr, BOOLERR and cached formula results.
enum : std::uint8_t {
    kErrNull = 0x00,
    kErrDiv0 = 0x07,
    kErrValue = 0x0F,
    kErrRef = 0x17,
    kErrName = 0x1D,
    kErrNum = 0x24,
    kErrNA = 0x2A,
};

// Relative flags in a BIFF8 column word (BIFF5: in the row word).
enum : std::uint16_t {
    kColRelative = 0x4000,
    kRowRelative = 0x8000,
};

}  // namespace LedrixR
