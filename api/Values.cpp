// Values without a book: dispatch of dynamically typed values, invariant
// number texts, serial dates, UTF-8 conversion.
#include <charconv>
#include <cmath>
#include <limits>

#include "api/detail/ValueDispatch.h"
#include "engine/text/Unicnv.h"

namespace LedrixR {

// A failed conversion gives an empty string, so callers cannot tell it from empty input. U8 below
// behaves the same way.
std::u16string U16(std::string_view utf8) {
    try {
        return Utf8ToUtf16(utf8);
    } catch (...) {
        return {};
    }
}

std::string U8(std::u16string_view utf16) {
    try {
        return Utf16ToUtf8(utf16);
    } catch (...) {
        return {};
    }
}

double ToOADate(const DateTime& t) {
    using namespace std::chrono;
    // 1899-12-30 is 25569 days before 1970-01-01.
    constexpr std::int64_t kEpochShiftDays = 25569;
    // The day length is in microseconds, so the count taken from t.time must be in microseconds as
    // well.
    constexpr std::int64_t kDayUs = std::int64_t(86400) * 1000000;
    const std::int64_t us = t.time.time_since_epoch().count();
    // Whole days since 1899-12-30 (floor) and the time of day.
    std::int64_t days = us / kDayUs;
    // Integer division truncates toward zero, so an instant before 1970 leaves a negative
    // remainder, which the next step turns into a floor. 1969-12-31 18:00 starts as day 0 and -6
    // hours, becomes day -1 and 18 hours, and ends as 25568.75.
    std::int64_t rem = us % kDayUs;
    if (rem < 0) {
        rem += kDayUs;
        --days;
    }
    days += kEpochShiftDays;
    // After the correction rem lies between 0 and one microsecond short of a day, so the fraction
    // stays below 1 and cannot spill into the next day.
    const double frac = static_cast<double>(rem) / static_cast<double>(kDayUs);
    // Before the epoch day the time of day counts away from zero: 1899-12-29
    // 06:00 is -1.25, not -0.75.
    return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

// Gives up to 15 significant digits, independent of the locale: 0.1 + 0.2 becomes "0.3" and 1e20
// becomes "1E+20".
std::u16string Ledrix::NumberToText(double value) {
    if (std::isnan(value)) return u"NaN";
    if (std::isinf(value)) return value > 0 ? u"Infinity" : u"-Infinity";
    if (value == 0) value = 0;  // no "-0"
    // With 15 digits the longest text, such as "-1.23456789012345e-308", has 22 characters, so
    // to_chars cannot run out of room and its error code needs no check.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::u16string s;
    // The output is plain ASCII, so each character widens directly. NaN and infinity have returned
    // earlier, which leaves the exponent mark as the only possible letter.
    for (char* p = buf; p < r.ptr; ++p) s += static_cast<char16_t>(*p == 'e' ? 'E' : *p);
    return s;
}

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x3000 || c == 0xA0; }

// The result is a view into the caller's text and is valid only as long as that text; a text of
// blanks alone gives an empty view.
std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// The text is checked by hand and copied into a plain ASCII form, which from_chars then converts.
// The output value is written only on success.
bool Ledrix::TextToNumber(std::u16string_view text, double& value) {
    std::u16string_view s = Trim(text);
    // Sign, integer digits with optional "," group separators, an optional
    // "." fraction and an optional exponent; nothing else.
    std::string a;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        // A leading plus is skipped but not copied, because from_chars accepts only a minus sign
        // there.
        if (s[i] == u'-') a += '-';
        ++i;
    }
    bool digits = false;
    // Separators are dropped once a digit has been seen, and their spacing is not checked: "1,234"
    // gives 1234 and "1,2,3" gives 123, while ",5" is refused.
    for (; i < s.size(); ++i) {
        if (s[i] >= u'0' && s[i] <= u'9') {
            a += static_cast<char>(s[i]);
            digits = true;
        } else if (s[i] == u',' && digits) {
            continue;
        } else {
            break;
        }
    }
    // The flag is shared by both digit loops, so "5." and ".5" pass while a lone "." is refused
    // below.
    if (i < s.size() && s[i] == u'.') {
        a += '.';
        for (++i; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
            a += static_cast<char>(s[i]);
            digits = true;
        }
    }
    if (!digits) return false;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        a += 'e';
        ++i;
        // Unlike the leading sign, a plus is copied here, since from_chars accepts it in an
        // exponent.
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) a += static_cast<char>(s[i++]);
        bool expDigits = false;
        for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
            a += static_cast<char>(s[i]);
            expDigits = true;
        }
        // An exponent mark without digits, as in "1e", makes the whole text invalid; it is not
        // read as 1.
        if (!expDigits) return false;
    }
    // Whatever the grammar did not consume refuses the text, such as "12 kg" or "1.2.3".
    if (i != s.size()) return false;
    double v = 0;
    auto r = std::from_chars(a.data(), a.data() + a.size(), v, std::chars_format::general);
    // This also refuses numbers beyond the range of a double, such as "1e999".
    if (r.ec != std::errc() || r.ptr != a.data() + a.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// Stricter than TextToNumber: after trimming, only one sign and digits are allowed, so "1,000" and
// "1.0" are refused.
bool Ledrix::TextToInteger(std::u16string_view text, std::int32_t& value) {
    std::u16string_view s = Trim(text);
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
    // Reached for empty or blank text and for a sign standing alone.
    if (i == s.size()) return false;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < u'0' || s[i] > u'9') return false;
        v = v * 10 + (s[i] - u'0');
        // The limit is 2147483648, one above the maximum, so that "-2147483648" can pass. Stopping
        // here also keeps the 64-bit value from overflowing, however many digits follow.
        if (v > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) return false;
    }
    if (neg) v = -v;
    // The sign is known to count only now: 2147483648 without a minus is refused here.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

namespace {

// The value is units divided by ten to the power of scale: 12345 with scale 2 gives 123.45.
// Callers may use the output only when the result is true.
bool DecimalToDouble(const Decimal& d, double& out) {
    if (d.scale > 28) return false;
    out = static_cast<double>(d.units) / std::pow(10.0, d.scale);
    return std::isfinite(out);
}

// Joins the lambdas into one visitor with all their call operators. A lambda naming the exact type
// wins over a generic one, and a generic one wins over any that would need a conversion, so the
// auto handlers receive just the types without a handler of their own.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// Lets Overload{...} deduce its base types from the lambdas it is given.
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

// Dates come out as the text of their serial number. Integers pass through double and 15 digits,
// so a large one is shortened: 1234567890123456789 gives "1.23456789012346E+18".
std::u16string TextOfValue(const Variant& v) {
    return std::visit(Overload{
                          [](std::monostate) { return std::u16string(); },
                          [](DBNull) { return std::u16string(); },
                          [](bool b) { return std::u16string(b ? u"True" : u"False"); },
                          [](char16_t c) { return std::u16string(1, c); },
                          [](const std::u16string& s) { return s; },
                          [](const OtherObject& o) { return o.text; },
                          [](const Decimal& d) {
                              double x = 0;
                              return DecimalToDouble(d, x) ? Ledrix::NumberToText(x) : std::u16string();
                          },
                          [](const DateTime& t) { return Ledrix::NumberToText(ToOADate(t)); },
                          [](float f) { return Ledrix::NumberToText(f); },
                          [](double d) { return Ledrix::NumberToText(d); },
                          [](auto i) { return Ledrix::NumberToText(static_cast<double>(i)); },
                      },
                      v);
}

// Sorts a value into what can be written to a cell; allowFormula decides whether a leading "="
// makes a text a formula.
ValuePlan PlanValue(const Variant& v, bool allowFormula) {
    ValuePlan p;
    auto number = [&p](double d) {
        // NaN and infinities become BadValue here, whereas TextOfValue would spell them out.
        if (std::isfinite(d)) {
            p.kind = ValuePlan::Number;
            p.number = d;
        } else {
            p.kind = ValuePlan::BadValue;
        }
    };
    auto text = [&p, allowFormula](std::u16string s) {
        // The kind must be settled before the text is moved away. The "=" stays in the stored
        // text.
        p.kind = (allowFormula && !s.empty() && s[0] == u'=') ? ValuePlan::Formula : ValuePlan::Text;
        p.text = std::move(s);
    };
    // Integers up to 32 bits signed stay integers; the wider ones go through double, exact only up
    // to 2^53 in magnitude. The last handler takes the remaining types as text: a bool becomes
    // "True" or "False", and DBNull becomes an empty text, not Nothing.
    std::visit(Overload{
                   [&](std::monostate) { p.kind = ValuePlan::Nothing; },
                   [&](std::int8_t i) { p.kind = ValuePlan::Integer, p.integer = i; },
                   [&](std::int16_t i) { p.kind = ValuePlan::Integer, p.integer = i; },
                   [&](std::int32_t i) { p.kind = ValuePlan::Integer, p.integer = i; },
                   [&](std::uint8_t i) { p.kind = ValuePlan::Integer, p.integer = i; },
                   [&](std::uint16_t i) { p.kind = ValuePlan::Integer, p.integer = i; },
                   [&](std::uint32_t i) { number(static_cast<double>(i)); },
                   [&](std::int64_t i) { number(static_cast<double>(i)); },
                   [&](std::uint64_t i) { number(static_cast<double>(i)); },
                   [&](float f) { number(f); },
                   [&](double d) { number(d); },
                   [&](const Decimal& d) {
                       double x = 0;
                       if (DecimalToDouble(d, x))
                           number(x);
                       else
                           p.kind = ValuePlan::BadValue;
                   },
                   [&](const DateTime& t) { number(ToOADate(t)); },
                   [&](const auto&) { text(TextOfValue(v)); },
               },
               v);
    return p;
}

AnswerPlan PlanAnswer(const Variant& v) {
    AnswerPlan p;
    auto number = [&p](double d, bool dropNegativeZero) {
        if (!std::isfinite(d)) {
            p.kind = AnswerPlan::BadValue;
            return;
        }
        // Negative zero compares equal to 0, so the assignment replaces it with plain zero. Float
        // and Decimal ask for this; a double keeps its sign.
        if (dropNegativeZero && d == 0) d = 0;
        p.kind = AnswerPlan::Number;
        p.number = d;
    };
    // bool and char16_t need their own handlers, or the generic one would answer true as 1 and the
    // letter A as 65.
    std::visit(Overload{
                   [&](std::monostate) { p.kind = AnswerPlan::None; },
                   [&](DBNull) { p.kind = AnswerPlan::None; },
                   [&](float f) { number(f, true); },
                   [&](double d) { number(d, false); },
                   [&](const Decimal& d) {
                       double x = 0;
                       if (DecimalToDouble(d, x))
                           number(x, true);
                       else
                           p.kind = AnswerPlan::BadValue;
                   },
                   [&](const DateTime& t) { number(ToOADate(t), false); },
                   [&](bool) { p.kind = AnswerPlan::Text, p.text = TextOfValue(v); },
                   [&](char16_t) { p.kind = AnswerPlan::Text, p.text = TextOfValue(v); },
                   [&](const std::u16string&) { p.kind = AnswerPlan::Text, p.text = TextOfValue(v); },
                   [&](const OtherObject&) { p.kind = AnswerPlan::Text, p.text = TextOfValue(v); },
                   [&](auto i) { number(static_cast<double>(i), false); },
               },
               v);
    // Runs after the visit so that one check covers every text source. Empty text counts as no
    // answer, and a text of exactly kMaxAnswerText units still passes.
    if (p.kind == AnswerPlan::Text) {
        if (p.text.empty())
            p.kind = AnswerPlan::None;
        else if (p.text.size() > kMaxAnswerText)
            p.kind = AnswerPlan::TooLong;
    }
    return p;
}

// Booleans and errors share one code range: -1 and 0 are the booleans, 1 to 7 the errors. An
// unknown code gives an empty view; the others point to literals and stay valid for the whole run.
std::u16string_view BoolErrText(std::int32_t code) {
    switch (code) {
    case -1: return u"TRUE";
    case 0: return u"FALSE";
    case 1: return u"#NULL!";
    case 2: return u"#DIV/0!";
    case 3: return u"#VALUE!";
    case 4: return u"#REF!";
    case 5: return u"#NAME?";
    case 6: return u"#NUM!";
    case 7: return u"#N/A";
    default: return {};
    }
}

}  // namespace LedrixR
