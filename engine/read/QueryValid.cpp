// Data validation queries (Query.h): the DVAL and DV records of an edited
// BIFF8 sheet's validation list.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "engine/io/ByteIO.h"
#include "engine/model/BookTable.h"
#include "engine/model/CFCB.h"
#include "engine/read/Query.h"
#include "engine/read/QueryScan.h"
#include "engine/read/ReadEngine.h"
#include "engine/text/BiffString.h"

namespace LedrixR {

using namespace query;

namespace {

// DVAL 0x01B2 (18 bytes):
//    0  2  options          6  4  top row of the drop-down object
//    2  4  left column     10  4  object id of the drop-down (-1 none)
//                          14  4  number of DV records that follow
constexpr std::size_t kDvalCountAt = 14;

// Formula tokens a validation may hold as its constants.
constexpr std::uint8_t kPtgStr = 0x17;   // 8-bit count, option byte, characters
constexpr std::uint8_t kPtgInt = 0x1E;   // 16-bit unsigned value
constexpr std::uint8_t kPtgNum = 0x1F;   // IEEE double

CSCB* ValidSheet(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t& rc) {
    CFCB* b = LookupBook(dwID);
    if (!b) {
        rc = QY_E_HANDLE;
        return nullptr;
    }
    CSCB* s = b->Sheet(SheetNo);
    if (!s) {
        rc = QY_E_SHEET;
        return nullptr;
    }
    if (XM_Reader(b) || !b->Is97()) {
        rc = QY_E_MODE;
        return nullptr;
    }
    return s;
}

std::size_t DvRecordCount(const CSCB& s) {
    std::size_t n = 0;
    for (const ListRec& r : s.m_lstValid.Recs())
        if (r.id == kDv) ++n;
    return n;
}

// A BIFF8 string of a DV record: 16-bit count, option byte (bit 0 UTF-16,
// bit 2 a phonetic block follows, bit 3 rich-text runs follow), for bit 3
// a 16-bit run count, for bit 2 a 32-bit block size, the characters, the
// runs (4 bytes each) and the block.  False when the string does not fit
// the record.
bool ReadDvString(TLeReader& r, std::u16string& out) {
    const std::uint16_t cch = r.u16();
    const std::uint8_t opt = r.u8();
    const std::uint16_t runs = (opt & 0x08) ? r.u16() : 0;
    const std::uint32_t ext = (opt & 0x04) ? r.u32() : 0;
    if (!r.ok()) return false;
    const std::span<const std::uint8_t> body = r.view((opt & 0x01) ? 2u * cch : cch);
    if (!r.ok()) return false;
    out.assign(cch, u'\0');
    for (std::size_t i = 0; i < cch; ++i)
        out[i] = (opt & 0x01) ? static_cast<char16_t>(GetU16(body.data() + 2 * i)) : body[i];
    r.skip(4u * runs);
    r.skip(ext);
    return r.ok();
}

// A formula of a DV record: 16-bit token length, 2 reserved bytes, tokens.
bool ReadDvFormula(TLeReader& r, std::span<const std::uint8_t>& tokens) {
    const std::uint16_t cce = r.u16();
    r.skip(2);
    tokens = r.view(cce);
    return r.ok();
}

// A constant of a whole-number, decimal, date, time or text-length
// validation: ptgInt (3 bytes) or ptgNum (9 bytes) alone.
bool ReadConstant(std::span<const std::uint8_t> t, double& out) {
    if (t.size() == 3 && t[0] == kPtgInt) {
        out = GetU16(t.data() + 1);
        return true;
    }
    if (t.size() == 9 && t[0] == kPtgNum) {
        out = GetF64(t.data() + 1);
        return true;
    }
    return false;
}

void PutField(const std::u16string& s, char16_t* field, std::size_t size) {
    PutText(s, field, static_cast<std::int32_t>(size));
}

}  // namespace

std::int32_t XP_GetDataValidationCount(std::uint32_t dwID, std::int32_t SheetNo) {
    try {
        std::int32_t rc = 0;
        const CSCB* s = ValidSheet(dwID, SheetNo, rc);
        if (!s) return rc;
        for (const ListRec& r : s->m_lstValid.Recs()) {
            if (r.id != kDval) continue;
            if (r.len < kDvalCountAt + 4) return 0;
            // The count the DVAL announces, but never more than the DV
            // records there are: every index below the count can be read.
            const std::uint32_t announced = GetU32(r.Data().data() + kDvalCountAt);
            return static_cast<std::int32_t>(std::min<std::size_t>(announced, DvRecordCount(*s)));
        }
        return 0;
    } catch (...) {
        return QY_E_NOMEM;
    }
}

// DV 0x01BE:
//    0  4  options: bits 0-3 type, 4-6 error style, 7 the list is text,
//          8 blanks allowed, 9 no drop-down, 10-17 input method mode,
//          18 show the input message, 19 show the error message, 20-23
//          operator
//    4  var prompt title, error title, prompt, error text (BIFF8 strings)
//  var  formula 1, formula 2 (token length, 2 reserved bytes, tokens)
//  var  16-bit range count, ranges of 8 bytes: first row, last row, first
//       column, last column
std::int32_t XP_GetDataValidation(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t nIndex,
                                  tagDATAVALIDATION* pOut) {
    try {
        if (pOut) *pOut = tagDATAVALIDATION{};
        std::int32_t rc = 0;
        const CSCB* s = ValidSheet(dwID, SheetNo, rc);
        if (!s) return rc;
        if (!pOut) return QY_E_ARG;
        if (nIndex < 0) return QY_E_INDEX;
        const ListRec* dv = nullptr;
        std::int32_t k = 0;
        for (const ListRec& r : s->m_lstValid.Recs()) {
            if (r.id != kDv) continue;
            if (k++ == nIndex) {
                dv = &r;
                break;
            }
        }
        if (!dv) return QY_E_INDEX;

        tagDATAVALIDATION v;
        const auto data = dv->Data();
        TLeReader r(data.data(), data.size());
        const std::uint32_t opt = r.u32();
        if (!r.ok()) return QY_E_FORMULA;
        v.type = static_cast<std::int16_t>(opt & 0x0F);
        v.errorStyle = static_cast<std::int16_t>((opt >> 4) & 0x07);
        v.stringLookup = static_cast<std::int16_t>((opt >> 7) & 1);
        v.allowBlank = static_cast<std::int16_t>((opt >> 8) & 1);
        v.suppressDropDown = static_cast<std::int16_t>((opt >> 9) & 1);
        v.imeMode = static_cast<std::int16_t>((opt >> 10) & 0xFF);
        v.showInputMessage = static_cast<std::int16_t>((opt >> 18) & 1);
        v.showErrorMessage = static_cast<std::int16_t>((opt >> 19) & 1);
        v.op = static_cast<std::int16_t>((opt >> 20) & 0x0F);

        std::u16string promptTitle, errorTitle, prompt, errorText;
        if (!ReadDvString(r, promptTitle) || !ReadDvString(r, errorTitle) || !ReadDvString(r, prompt) ||
            !ReadDvString(r, errorText))
            return QY_E_FORMULA;
        PutField(promptTitle, v.promptTitle, std::size(v.promptTitle));
        PutField(errorTitle, v.errorTitle, std::size(v.errorTitle));
        PutField(prompt, v.prompt, std::size(v.prompt));
        PutField(errorText, v.errorText, std::size(v.errorText));

        std::span<const std::uint8_t> f1, f2;
        if (!ReadDvFormula(r, f1) || !ReadDvFormula(r, f2)) return QY_E_FORMULA;
        switch (v.type) {
            case 0:   // any value: both formulas are empty
                break;
            case 3: {
                // A list given as text: ptgStr with the items separated by
                // NUL characters.
                if (f1.size() < 3 || f1[0] != kPtgStr) return QY_E_FORMULA;
                // Characters cut by the formula's end: those that are there.
                std::u16string items = DecodeBiffBody(f1.data() + 2, f1.size() - 2, f1[1], true);
                std::replace(items.begin(), items.end(), u'\0', u',');
                PutField(items, v.listData, std::size(v.listData));
                break;
            }
            case 1: case 2: case 4: case 5: case 6:
                if (!ReadConstant(f1, v.minimum)) return QY_E_FORMULA;
                // The second formula belongs to "between" (0) and "not
                // between" (1); for the other operators some writers leave
                // a 0 there (LibreOffice), others nothing: the rule has one
                // bound, reported as both.
                if (v.op > 1 || !ReadConstant(f2, v.maximum)) v.maximum = v.minimum;
                break;
            default:
                return QY_E_FORMULA;
        }

        // The ranges: a count past the record's end gives those that are there.
        const std::uint16_t count = r.u16();
        if (r.ok()) {
            const std::size_t n = std::min<std::size_t>(count, r.remaining() / 8);
            v.ranges.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                DVRANGE_t g;
                g.rwFirst = r.u16();
                g.rwLast = r.u16();
                g.colFirst = r.u16();
                g.colLast = r.u16();
                v.ranges.push_back(g);
            }
        }
        v.rangeCount = static_cast<std::int32_t>(v.ranges.size());
        *pOut = std::move(v);
        return 0;
    } catch (...) {
        if (pOut) pOut->ranges.clear();
        return QY_E_NOMEM;
    }
}

}  // namespace LedrixR
