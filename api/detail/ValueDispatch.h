// How a dynamically typed value is written, and what cached answer a
// formula gets from one: the decisions taken before any engine call.
#pragma once

#include <cstdint>
#include <string>

#include "Ledrix.h"

namespace LedrixR {

struct ValuePlan {
    enum Kind : std::uint8_t {
        Nothing,   // empty value: write nothing, no error
        Integer,   // Long / Long2
        Number,    // Double / Double2
        Text,      // Str / Str2
        Formula,   // Func (Value only, text starting with "=")
        BadValue,  // error 7
    };
    Kind kind = Nothing;
    std::int32_t integer = 0;
    double number = 0;
    std::u16string text;
};

// allowFormula: true for Value, false for Value2.
ValuePlan PlanValue(const Variant& v, bool allowFormula);

struct AnswerPlan {
    enum Kind : std::uint8_t {
        None,      // no cached answer
        Number,    // kind 0
        Text,      // kind 3
        BadValue,  // error 7, nothing written
        TooLong,   // error 31, nothing written
    };
    Kind kind = None;
    double number = 0;
    std::u16string text;
};

// Text answers hold at most this many UTF-16 units.
constexpr std::size_t kMaxAnswerText = 8192;

AnswerPlan PlanAnswer(const Variant& v);

// The text form of a value of the "anything else" kinds (bool True/False,
// a character, a text, another object's text); numbers in the invariant
// form.
std::u16string TextOfValue(const Variant& v);

// The text the getters give for a boolean or error code (-1 TRUE, 0 FALSE,
// 1..7 #NULL! #DIV/0! #VALUE! #REF! #NAME? #NUM! #N/A), "" for others.
std::u16string_view BoolErrText(std::int32_t code);

}  // namespace LedrixR
