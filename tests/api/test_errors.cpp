// Error numbers: message lookup and the engine-code substitutions.
#include <gtest/gtest.h>

#include "Ledrix.h"
#include "api/detail/Errors.h"

using namespace LedrixR;

namespace {

// Looks up the key for a number, then the message for the same number. Several numbers share
// errError, so a distinct key is not guaranteed for every code.
TEST(ErrorTable, KeysAndMessages) {
    struct K {
        std::int32_t no;
        const char16_t* key;
    } ks[] = {
        {1, u"errDontOpen"},   {9, u"errComboFile"},  {32, u"errLocate"},        {34, u"errParam"},
        {303, u"errStream"},   {305, u"errDoubleOpen"}, {403, u"errEmbedFile"},
        // Numbers without a key of their own share the general message.
        {12, u"errError"},     {39, u"errError"},     {101, u"errError"},        {109, u"errError"},
        {404, u"errError"},    {306, u"errError"},
    };
    for (const K& k : ks) {
        EXPECT_EQ(ErrorKey(k.no), std::u16string_view(k.key)) << k.no;
        auto m = Ledrix::MessageOf(k.no);
        // Must be ASSERT: the next line dereferences the optional, which is undefined when it is
        // empty.
        ASSERT_TRUE(m.has_value()) << k.no;
        EXPECT_FALSE(m->empty()) << k.no;
    }
    // Every keyed number has a text of its own (a key without text would
    // show an empty message).
    for (std::int32_t no = 1; no <= 403; ++no) EXPECT_FALSE(ErrorText(ErrorKey(no)).empty()) << no;
    // 12 falls back to the general message while 303 has its own key, so equal texts would mean
    // the lookup ignores the key.
    EXPECT_NE(*Ledrix::MessageOf(12), *Ledrix::MessageOf(303));
    EXPECT_FALSE(Ledrix::MessageOf(0).has_value());
}

// The stored number is the absolute value of the result unless the command gives that result a
// special meaning. For example, -1 is stored as 1 for Plain but as 24 for Delete, and -10 becomes
// 21 only for CopySheet, staying 10 for Copy.
TEST(ErrorTable, EngineResultSubstitutions) {
    struct S {
        std::int32_t result;
        ErrCommand cmd;
        std::int32_t stored;
        const char* why;
    } ss[] = {
        {0, ErrCommand::Plain, 0, "success clears"},
        {-34, ErrCommand::Plain, 34, "absolute value"},
        {5, ErrCommand::Plain, 5, "positive numbers are stored as they are"},
        {-1, ErrCommand::Plain, 1, "plain -1"},
        {-1, ErrCommand::Delete, 24, "row/column delete"},
        {-1, ErrCommand::Clear, 20, "clear"},
        {-1, ErrCommand::Insert, 23, "insert"},
        {-1, ErrCommand::Copy, 21, "copy"},
        {-1, ErrCommand::CopySheet, 21, "sheet copy"},
        {-10, ErrCommand::CopySheet, 21, "sheet copy also maps -10"},
        {-10, ErrCommand::Copy, 10, "other copies keep -10"},
        {-1, ErrCommand::Paste, 22, "paste"},
        {-11, ErrCommand::CreateOpen, 9, "dual-format file on open"},
        {-11, ErrCommand::Plain, 11, "-11 elsewhere"},
        {-105, ErrCommand::Plain, 105, "formula compiler codes"},
        {INT32_MIN, ErrCommand::Plain, INT32_MAX, "no overflow on the smallest code"},
    };
    // INT32_MIN has no positive counterpart in 32 bits, so plain negation would overflow; the
    // expected value is capped at 2147483647.
    for (const S& s : ss) EXPECT_EQ(ErrorFromResult(s.result, s.cmd), s.stored) << s.why;
}

// SetError is for derived classes.
class Derived : public Ledrix {
public:
    using Ledrix::SetError;
};

// Covers both directions: a negative code is stored as its positive number and brings a message,
// and 0 clears both the number and the message.
TEST(ErrorTable, SetErrorStoresAbsoluteValue) {
    Derived d;
    d.SetError(-34);
    EXPECT_EQ(d.ErrorNo(), errParam);
    EXPECT_TRUE(d.ErrorMessage().has_value());
    d.SetError(0);
    EXPECT_EQ(d.ErrorNo(), errNone);
    EXPECT_FALSE(d.ErrorMessage().has_value());
}

}  // namespace
