// BIFF string forms and code page 932 conversions.
#include <gtest/gtest.h>

#include <vector>

#include "engine/io/ByteIO.h"
#include "engine/text/BiffString.h"
#include "engine/text/Unicnv.h"

using namespace LedrixR;

namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<int> l) {
    std::vector<std::uint8_t> v;
    for (int b : l) v.push_back(static_cast<std::uint8_t>(b));
    return v;
}

struct StringFormCase {
    const char* why;
    std::u16string text;
    std::vector<std::uint8_t> biff8;       // count (u16), option, body
    std::vector<std::uint8_t> biff8short;  // count (u8), option, body
};

class Biff8StringForm : public ::testing::TestWithParam<StringFormCase> {};

TEST_P(Biff8StringForm, WritesCountOptionAndBody) {
    const auto& c = GetParam();
    std::vector<std::uint8_t> a, b;
    TLeWriter wa(a), wb(b);
    PutBiff8String(wa, c.text);
    PutBiff8ShortString(wb, c.text);
    EXPECT_EQ(a, c.biff8) << c.why;
    EXPECT_EQ(b, c.biff8short) << c.why;
    // The decoder gives the text back from the body after the count.
    EXPECT_EQ(DecodeBiffBody(a.data() + 2, a.size() - 2, c.text.size(), true), c.text) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Biff8StringForm,
    ::testing::Values(
        StringFormCase{"ASCII is compressed", u"ABC", Bytes({3, 0, 0, 0x41, 0x42, 0x43}),
                       Bytes({3, 0, 0x41, 0x42, 0x43})},
        StringFormCase{"Latin-1 below U+0100 is compressed", u"\u00e9", Bytes({1, 0, 0, 0xE9}), Bytes({1, 0, 0xE9})},
        StringFormCase{"kanji needs 16-bit units", u"明朝", Bytes({2, 0, 1, 0x0E, 0x66, 0x1D, 0x67}),
                       Bytes({2, 1, 0x0E, 0x66, 0x1D, 0x67})},
        StringFormCase{"empty", u"", Bytes({0, 0, 0}), Bytes({0, 0})}));

TEST(Biff8ShortString, CountIsCutTo255Units) {
    std::u16string s(300, u'x');
    std::vector<std::uint8_t> b;
    TLeWriter w(b);
    PutBiff8ShortString(w, s);
    ASSERT_EQ(b.size(), 2u + 255u);
    EXPECT_EQ(b[0], 255);
}

TEST(SetUniString, EightBitSourceIsStoredCompressedOnlyWhenAscii) {
    UNI_STRING_HEADER h;
    std::uint8_t body[32];
    EXPECT_EQ(SetUNI_STRING(h, body, "Abc"), 3);
    EXPECT_EQ(h.cch, 3);
    EXPECT_EQ(h.option, 0);
    // CP932 "明朝" becomes two UTF-16 units.
    EXPECT_EQ(SetUNI_STRING(h, body, "\x96\xbe\x92\xa9"), 4);
    EXPECT_EQ(h.cch, 2);
    EXPECT_EQ(h.option, 1);
    EXPECT_EQ(GetU16(body), 0x660E);
    EXPECT_EQ(GetU16(body + 2), 0x671D);

    std::uint8_t shortForm[16];
    EXPECT_EQ(SetSHORT_UNI_STRINGW(shortForm, u"AB"), 2);
    EXPECT_EQ(shortForm[0], 2);
    EXPECT_EQ(shortForm[1], 0);
}

TEST(Cp932, MicrosoftTableAndReplacement) {
    EXPECT_EQ(Utf16ToCp932(u"明朝"), "\x96\xbe\x92\xa9");
    EXPECT_EQ(Utf16ToCp932(u"\\"), "\\");
    EXPECT_EQ(Utf16ToCp932(u"\uFF5E"), "\x81\x60");       // full-width tilde, CP932 not JIS
    EXPECT_EQ(Utf16ToCp932(u"a\u20ACb"), "a?b");          // no euro sign in CP932
    EXPECT_EQ(Utf16ToCp932(u"a\u0E01b"), "a?b");          // Thai: not in the code page
    EXPECT_EQ(Utf16ToCp932(u"\xD800x"), "?x");            // lone surrogate
    EXPECT_EQ(Cp932ToUtf16("\x96\xbe\x92\xa9"), u"明朝");
    EXPECT_EQ(Cp932ToUtf16("\xb1"), u"\uFF71");           // half-width katakana
    EXPECT_EQ(Cp932ToUtf16("\x81"), u"?");                // a lead byte with nothing after it
}

TEST(Cp932, CutNeverSplitsADoubleByteCharacter) {
    std::string s = Utf16ToCp932(u"a明朝");  // 61 96 BE 92 A9
    EXPECT_EQ(Cp932CutLength(s, 5), 5u);
    EXPECT_EQ(Cp932CutLength(s, 4), 3u);
    EXPECT_EQ(Cp932CutLength(s, 2), 1u);
    EXPECT_EQ(Cp932CutLength(s, 0), 0u);

    std::vector<std::uint8_t> out;
    TLeWriter w(out);
    std::u16string longText(200, u'漢');  // 400 bytes in CP932
    PutBiff5ShortText(w, longText);
    EXPECT_EQ(out[0], 254);  // 127 whole characters, not 255 bytes
    EXPECT_EQ(out.size(), 255u);
}

TEST(BiffStringDecoder, Biff5BytesAndDestinationLimits) {
    CBiffString d;
    const std::uint8_t sjis[] = {0x96, 0xBE, 0x92, 0xA9};
    char16_t dst[8];
    EXPECT_EQ(d.GetUniString(sjis, 4, 4, false, dst, 8), 2);
    EXPECT_EQ(std::u16string(dst), u"明朝");

    const std::uint8_t body[] = {0, 'A', 'B', 'C', 'D'};
    char16_t small[3];
    EXPECT_EQ(d.GetUniString(body, 5, 4, true, small, 3), 2);
    EXPECT_EQ(std::u16string(small), u"AB");
    EXPECT_EQ(d.GetUniString(body, 5, 4, true, nullptr, 0), 4);

    // Compressed BIFF8 bytes are Latin-1: 0xA5 is the yen sign, whose CP932
    // form is 0x5C.
    const std::uint8_t yen[] = {0, 0xA5};
    EXPECT_EQ(d.GetUniString(yen, 2, 1, true, dst, 8), 1);
    EXPECT_EQ(dst[0], 0x00A5);
    char sj[4];
    EXPECT_EQ(d.GetSJSString(yen, 2, 1, true, sj, 4), 1);
    EXPECT_EQ(sj[0], '\\');

    // A count larger than the bytes present stops at the data.
    EXPECT_EQ(d.GetUniString(body, 3, 100, true, dst, 8), 2);
}

TEST(Utf8, RoundTripAndInvalidInput) {
    EXPECT_EQ(Utf8ToUtf16("a明\xF0\x9F\x98\x80"), u"a明\U0001F600");
    EXPECT_EQ(Utf16ToUtf8(u"a明\U0001F600"), "a明\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\uFFFD");
    EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
}

TEST(ByteIO, KnownAnswersAndShortReads) {
    std::vector<std::uint8_t> b;
    TLeWriter w(b);
    w.u32(0x04030201);
    w.u16(0xBEEF);
    w.f64(1.0);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[3], 4);
    EXPECT_EQ(b[4], 0xEF);
    TLeReader r(b);
    EXPECT_EQ(r.u32(), 0x04030201u);
    EXPECT_EQ(r.u16(), 0xBEEF);
    EXPECT_EQ(r.f64(), 1.0);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.u8(), 0);  // past the end: zero and a sticky failure
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u16(), 0);
}

}  // namespace
