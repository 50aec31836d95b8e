// Fuzz target: the formula compiler over arbitrary texts up to 4096 units
// and a little beyond, in both encodings, with and without reference
// sheets and names.
//
// Input: byte 0 selects BIFF8 (bit 0), a book with declared sheets and a
// name (bit 1) and reuse of one compiler object (bit 2); the remaining bytes
// are the text, one unit per byte below 0x80 and a few awkward units
// (non-Latin-1, a lone surrogate, NUL, tab) for the bytes above.
//
// Every stream that compiles is walked token by token: it must end exactly
// at its token length, keep the evaluation stack sound (each operator finds
// its operands, one value remains), and its array data must fill the rest
// exactly.  A second compile with a fresh object must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/formula/FuncTable.h"
#include "engine/formula/SikiCnv.h"

using namespace LedrixR;

namespace {

// The book the compiler asks about sheets and names. When not declared, every sheet and name
// lookup fails with -1, which drives the refusal paths. Only XtiIndex changes state, so the
// numbers it gives depend on the calls made before.
class FuzzBook : public IFormulaContext {
public:
    explicit FuzzBook(bool declared) : m_bDeclared(declared) {}
    int RefSheet(std::u16string_view name) override {
        if (!m_bDeclared) return -1;
        static const char16_t* const kSheets[] = {u"Sheet1", u"Sheet2", u"S 3", u"x"};
        for (int i = 0; i < 4; ++i) {
            std::u16string_view s = kSheets[i];
            // Equal lengths are required first, which keeps name[k] in range below.
            if (s.size() != name.size()) continue;
            bool eq = true;
            for (std::size_t k = 0; k < s.size(); ++k) {
                char16_t a = s[k], b = name[k];
                // Folds ASCII letters only, on both sides: "sheet1" matches Sheet1 and gives 0,
                // while other characters must be identical.
                if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
                if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - 32);
                eq &= a == b;
            }
            if (eq) return i;
        }
        return -1;
    }
    int XtiIndex(int first, int last) override {
        // A known pair keeps its index and a new one is appended, so (0,0), (1,2), (0,0) give 0,
        // 1, 0.
        for (std::size_t i = 0; i < m_xti.size(); ++i)
            if (m_xti[i].first == first && m_xti[i].second == last) return static_cast<int>(i);
        m_xti.emplace_back(first, last);
        return static_cast<int>(m_xti.size() - 1);
    }
    int ExternSheetIndex(int sheet) override { return sheet + 1; }
    int NameIndex(std::u16string_view name) override {
        // Just these two spellings are known; "Nm" gives -1.
        return m_bDeclared && (name == u"nm" || name == u"NM") ? 1 : -1;
    }

private:
    bool m_bDeclared;
    std::vector<std::pair<int, int>> m_xti;
};

[[noreturn]] void Bad() { std::abort(); }

// Checks that k bytes starting at position at lie within n and returns the position after them.
// Callers advance first and then read backwards, as in p[i - 2], so no byte is read before its
// bound is checked.
std::size_t Need(const std::uint8_t* p, std::size_t n, std::size_t at, std::size_t k) {
    if (at + k > n) Bad();
    (void)p;
    return at + k;
}

// Walks the token part; returns the number of arrays met.
int WalkTokens(const std::uint8_t* p, std::size_t n, bool b8) {
    // Simulates the evaluation stack by depth alone: operands add one, operators take theirs and
    // put one result back.
    std::size_t i = 0;
    int depth = 0, arrays = 0;
    auto push = [&] { ++depth; };
    auto pop = [&](int k) {
        if (depth < k) Bad();
        depth -= k;
    };
    while (i < n) {
        std::uint8_t code = p[i++];
        std::uint8_t base = code;   // reference class
        // Folds the three token classes onto 0x20 to 0x3F: 0x44 and 0x64 both become 0x24. Codes
        // from 0x80 up still end at 0x40 or more and so reach the default case.
        if (code >= 0x60) base = static_cast<std::uint8_t>(code - 0x40);
        else if (code >= 0x40) base = static_cast<std::uint8_t>(code - 0x20);
        switch (base) {
            case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0A:
            case 0x0B: case 0x0C: case 0x0D: case 0x0E:
                pop(2);
                push();
                break;
            case 0x12: case 0x13: case 0x14: case 0x15:
                pop(1);
                push();
                break;
            // An omitted argument has no data bytes but still takes a stack place, so that it
            // counts towards a function's arguments.
            case 0x16: push(); break;
            case 0x17: {
                if (b8) {
                    i = Need(p, n, i, 2);
                    // BIFF8 strings carry a character count and an option byte; option 1 means two
                    // bytes per character, so a count of 3 takes 6 bytes. BIFF5 has the count
                    // alone, in bytes.
                    std::size_t cch = p[i - 2], opt = p[i - 1];
                    if (opt > 1) Bad();
                    i = Need(p, n, i, cch * (opt ? 2 : 1));
                } else {
                    i = Need(p, n, i, 1);
                    i = Need(p, n, i, p[i - 1]);
                }
                push();
                break;
            }
            case 0x1C: case 0x1D: i = Need(p, n, i, 1); push(); break;
            case 0x1E: i = Need(p, n, i, 2); push(); break;
            case 0x1F: i = Need(p, n, i, 8); push(); break;
            // Only a 7-byte placeholder sits among the tokens. The values follow after the last
            // token, which is why the arrays are counted here and handed to WalkArrays.
            case 0x20: i = Need(p, n, i, 7); ++arrays; push(); break;
            case 0x21: {
                i = Need(p, n, i, 2);
                const FUNCTBL_t* f = FindFunction(static_cast<std::uint16_t>(p[i - 2] | (p[i - 1] << 8)));
                // This token stores no argument count, so it is valid only for functions whose
                // count is fixed; byMinArgs is then the exact number to pop.
                if (!f || !IsFixedFuncToken(*f)) Bad();
                pop(f->byMinArgs);
                push();
                break;
            }
            case 0x22: {
                i = Need(p, n, i, 3);
                // The argument count comes before the function index. It must lie within the
                // table's range and be covered by the stack: with 3 arguments the depth falls by
                // 2.
                int argc = p[i - 3];
                const FUNCTBL_t* f = FindFunction(static_cast<std::uint16_t>(p[i - 2] | (p[i - 1] << 8)));
                if (!f || IsFixedFuncToken(*f) || argc < f->byMinArgs || argc > f->byMaxArgs) Bad();
                pop(argc);
                push();
                break;
            }
            // From here on, the reference tokens differ between the versions only in how many
            // bytes they occupy.
            case 0x23: i = Need(p, n, i, b8 ? 4 : 14); push(); break;
            case 0x24: i = Need(p, n, i, b8 ? 4 : 3); push(); break;
            case 0x25: i = Need(p, n, i, b8 ? 8 : 6); push(); break;
            case 0x2A: i = Need(p, n, i, b8 ? 4 : 3); push(); break;
            case 0x3A: i = Need(p, n, i, b8 ? 6 : 17); push(); break;
            case 0x3B: i = Need(p, n, i, b8 ? 10 : 20); push(); break;
            default: Bad();
        }
    }
    if (depth != 1) Bad();
    return arrays;
}

void WalkArrays(const std::uint8_t* p, std::size_t n, bool b8, int arrays) {
    // Expects p to start right after the tokens and arrays to be the count from WalkTokens, as the
    // data has no count of its own.
    std::size_t i = 0;
    for (int a = 0; a < arrays; ++a) {
        i = Need(p, n, i, 3);
        std::size_t cols = p[i - 3], rows = p[i - 2] | (p[i - 1] << 8);
        // BIFF8 stores both dimensions less one, so bytes for 2 and 4 mean 3 by 5, or 15 values.
        // BIFF5 stores them directly, except that 0 columns means 256.
        if (b8) ++cols, ++rows;
        else if (cols == 0) cols = 256;
        for (std::size_t k = 0; k < cols * rows; ++k) {
            i = Need(p, n, i, 1);
            switch (p[i - 1]) {
                // These value types all take 8 bytes after the type byte, whatever part of them is
                // used.
                case 0x00: case 0x01: case 0x04: i = Need(p, n, i, 8); break;
                case 0x02:
                    if (b8) {
                        i = Need(p, n, i, 3);
                        std::size_t cch = p[i - 3] | (p[i - 2] << 8), opt = p[i - 1];
                        i = Need(p, n, i, cch * (opt ? 2 : 1));
                    } else {
                        i = Need(p, n, i, 1);
                        i = Need(p, n, i, p[i - 1]);
                    }
                    break;
                default: Bad();
            }
        }
    }
    if (i != n) Bad();
}

const char16_t kHigh[] = {u'\u65E5', u'\u00E9', u'\uFF5E', static_cast<char16_t>(0xD800), u'\0', u'\t', u'\u3000', u'\u00A5'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool b8 = data[0] & 1, declared = data[0] & 2, reuse = data[0] & 4;
    std::u16string text;
    // Lets the text run up to 8 units past the limit, so that the length refusal is reached too.
    for (std::size_t i = 1; i < size && text.size() < TSikiCnv::kMaxText + 8; ++i)
        text.push_back(data[i] < 0x80 ? static_cast<char16_t>(data[i]) : kHigh[data[i] & 7]);

    // State left over from an earlier formula that changed the output would show in the comparison
    // with the fresh object below.
    static thread_local TSikiCnv shared;   // fuzz harness only: reuse across inputs
    TSikiCnv fresh;
    TSikiCnv& cnv = reuse ? shared : fresh;
    FuzzBook book(declared);
    std::vector<std::uint8_t> buf(TSikiCnv::kMaxBytes);
    int rc = cnv.STRtoSIKI(text, b8, &book, buf.data(), buf.size());
    if (rc < 0) {
        // A refusal must be one of these known codes; any other negative result aborts.
        if (rc != FE_MEMORY && rc != FE_TEXTLEN && rc != FE_SYNTAX && rc != FE_PAREN && rc != FE_ARGCOUNT &&
            rc != FE_COMMA && rc != FE_TOOBIG && rc != FE_STRLEN)
            Bad();
        return 0;
    }
    // The result is the total length, tokens plus array data, and TokenLength tells where the
    // first part ends.
    if (rc == 0 || static_cast<std::size_t>(rc) > TSikiCnv::kMaxBytes) Bad();
    const std::size_t tokens = static_cast<std::size_t>(cnv.TokenLength());
    if (tokens == 0 || tokens > static_cast<std::size_t>(rc)) Bad();
    int arrays = WalkTokens(buf.data(), tokens, b8);
    WalkArrays(buf.data() + tokens, static_cast<std::size_t>(rc) - tokens, b8, arrays);

    TSikiCnv again;
    // Starts with an empty pair list, so both compiles number their sheet pairs from 0.
    FuzzBook book2(declared);
    std::vector<std::uint8_t> buf2(TSikiCnv::kMaxBytes);
    if (again.STRtoSIKI(text, b8, &book2, buf2.data(), buf2.size()) != rc) Bad();
    if (std::memcmp(buf.data(), buf2.data(), static_cast<std::size_t>(rc)) != 0) Bad();
    return 0;
}
