#include "engine/model/VarName.h"

#include <algorithm>
#include <mutex>

namespace LedrixR {

namespace {

// The keyword and insert mode are shared by every book of the process: a
// caller sets them once and every later load and lookup uses them.
struct KeywordState {
    std::mutex mu;
    char16_t units[kMaxKeyWordLength] = {u'*', u'*'};
    std::size_t len = 2;
    std::int32_t mode = kVimAll;
};

KeywordState& State() {
    static KeywordState s;
    return s;
}

// Answers the write path's question "is this text a keyword?" once the
// book's variables are being filled.
struct TVarKeywordTest final : IVarKeyword {
    bool IsKeywordText(std::u16string_view text) const override { return CVarName::IsKeyWord(text) != 0; }
    std::unique_ptr<IBookAttachment> Clone() const override { return std::make_unique<TVarKeywordTest>(); }
};

constexpr std::size_t kMaxNameUnits = 32767;

}  // namespace

// ---- Process-wide state -----------------------------------------------------------

CVarKeyword CVarKeyword::Current() {
    CVarKeyword k;
    KeywordState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    std::copy(s.units, s.units + s.len, k.m_units);
    k.m_len = s.len;
    k.m_mode = s.mode;
    return k;
}

int CVarName::IsKeyWord(std::u16string_view text) {
    return CVarKeyword::Current().IsKeyWord(text) ? 1 : 0;
}

int CVarName::SetKeyWord(std::u16string_view text) {
    if (text.empty() || text.size() > kMaxKeyWordLength) return -34;
    KeywordState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    std::copy(text.begin(), text.end(), s.units);
    s.len = text.size();
    return 0;
}

std::u16string CVarName::GetKeyWord() { return std::u16string(CVarKeyword::Current().KeyWord()); }

std::int32_t CVarName::SetInsertMode(std::int32_t mode) {
    KeywordState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.mode = mode;
    return mode;
}

std::int32_t CVarName::GetInsertMode() { return CVarKeyword::Current().Mode(); }

// ---- The table ------------------------------------------------------------------------

CVarName::CVarName(const CVarName& o) : IBookAttachment(), m_recs(o.m_recs), m_bOrdered(o.m_bOrdered), m_pool(o.m_pool) {}

CVarName& CVarName::operator=(const CVarName& o) {
    if (this != &o) {
        m_recs = o.m_recs;
        m_bOrdered = o.m_bOrdered;
        m_pool = o.m_pool;
    }
    return *this;
}

std::unique_ptr<IBookAttachment> CVarName::Clone() const { return std::make_unique<CVarName>(*this); }

int CVarName::Compare(const XLRec_VarName& r, std::u16string_view folded, std::uint32_t row,
                      std::uint32_t col) const {
    const int c = Folded(r).compare(folded);
    if (c != 0) return c;
    if (r.row != row) return r.row < row ? -1 : 1;
    if (r.col != col) return r.col < col ? -1 : 1;
    return 0;
}

void CVarName::Order() const {
    if (m_bOrdered) return;
    // Records arrive in file order (one load appends every occurrence of a
    // sheet), so the table is put in order once here instead of shifting it
    // on every insertion.  Each distinct name is compared with the others
    // once: the records are grouped by name (a flat hash table over the
    // folded names), the groups sorted by name, and the records placed group
    // by group in the order they were added.  Within a group a load's
    // records are already in row-then-column order; other groups are
    // sorted.  Among equal (name, row, column) the record added last wins.
    const std::size_t n = m_recs.size();
    std::size_t cap = 16;
    while (cap < 2 * n) cap *= 2;
    constexpr std::uint32_t kFree = 0xFFFFFFFFu;
    std::vector<std::uint32_t> slots(cap, kFree);   // group numbers
    std::vector<std::uint32_t> groupRec;            // a record of each group (its name)
    std::vector<std::uint32_t> group(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::u16string_view f = Folded(m_recs[i]);
        std::uint64_t h = 1469598103934665603ull;
        for (char16_t c : f) h = (h ^ c) * 1099511628211ull;
        std::size_t at = static_cast<std::size_t>(h) & (cap - 1);
        for (;;) {
            const std::uint32_t g = slots[at];
            if (g == kFree) {
                slots[at] = static_cast<std::uint32_t>(groupRec.size());
                group[i] = slots[at];
                groupRec.push_back(static_cast<std::uint32_t>(i));
                break;
            }
            if (Folded(m_recs[groupRec[g]]) == f) {
                group[i] = g;
                break;
            }
            at = (at + 1) & (cap - 1);
        }
    }
    const std::size_t groups = groupRec.size();
    std::vector<std::uint32_t> byName(groups);
    for (std::size_t g = 0; g < groups; ++g) byName[g] = static_cast<std::uint32_t>(g);
    std::sort(byName.begin(), byName.end(), [&](std::uint32_t a, std::uint32_t b) {
        return Folded(m_recs[groupRec[a]]) < Folded(m_recs[groupRec[b]]);
    });
    // Start of each group in the output, in name order.
    std::vector<std::size_t> start(groups + 1, 0);
    std::vector<std::uint32_t> rank(groups);
    for (std::size_t r = 0; r < groups; ++r) rank[byName[r]] = static_cast<std::uint32_t>(r);
    for (std::size_t i = 0; i < n; ++i) ++start[rank[group[i]] + 1];
    for (std::size_t r = 0; r < groups; ++r) start[r + 1] += start[r];
    std::vector<XLRec_VarName> out(n);
    {
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < n; ++i) out[next[rank[group[i]]]++] = m_recs[i];
    }
    auto cell = [](const XLRec_VarName& r) { return (static_cast<std::uint32_t>(r.row) << 16) | r.col; };
    std::size_t kept = 0;
    for (std::size_t r = 0; r < groups; ++r) {
        const auto b = out.begin() + static_cast<std::ptrdiff_t>(start[r]);
        const auto e = out.begin() + static_cast<std::ptrdiff_t>(start[r + 1]);
        const auto less = [&](const XLRec_VarName& x, const XLRec_VarName& y) { return cell(x) < cell(y); };
        if (!std::is_sorted(b, e, less)) std::stable_sort(b, e, less);   // keeps the order of addition on ties
        for (auto it = b; it != e; ++it) {
            if (it + 1 != e && cell(*(it + 1)) == cell(*it)) continue;   // a later record replaces this one
            out[kept++] = *it;
        }
    }
    out.resize(kept);
    m_recs.swap(out);
    m_bOrdered = true;
}

int CVarName::AppendAddress(std::uint32_t col, std::uint32_t row, std::int32_t ixfe, std::u16string_view name) {
    if (name.empty() || name.size() > kMaxNameUnits || col > 0xFFFF || row > 0xFFFF) return -1;
    try {
        XLRec_VarName r;
        r.row = static_cast<std::uint16_t>(row);
        r.col = static_cast<std::uint16_t>(col);
        r.ixfe = static_cast<std::int16_t>(ixfe);
        r.nameOff = static_cast<std::uint32_t>(m_pool.size());
        r.nameLen = static_cast<std::uint32_t>(name.size());
        if (m_pool.size() + 2 * name.size() > 0xFFFFFFFFu) return -1;
        m_pool.reserve(m_pool.size() + 2 * name.size());
        m_pool.append(name);
        for (char16_t c : name) m_pool.push_back(FoldCase(c));
        // Appending at the end keeps the order when the record sorts after
        // the last one (the common case of a name written once).
        if (m_bOrdered && !m_recs.empty() && Compare(m_recs.back(), Folded(r), r.row, r.col) >= 0)
            m_bOrdered = false;
        m_recs.push_back(r);
        return 0;
    } catch (...) {
        return -1;
    }
}

std::u16string_view CVarName::Fold(std::u16string_view name, char16_t (&buf)[256], std::u16string& big) {
    char16_t* d = buf;
    if (name.size() > 256) {
        big.resize(name.size());
        d = big.data();
    }
    for (std::size_t i = 0; i < name.size(); ++i) d[i] = FoldCase(name[i]);
    return {d, name.size()};
}

std::size_t CVarName::LowerBound(std::u16string_view folded, std::uint32_t col, std::uint32_t row) const {
    std::size_t lo = 0, hi = m_recs.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (Compare(m_recs[mid], folded, row, col) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int CVarName::Search(std::u16string_view name, std::uint32_t col, std::uint32_t row, std::size_t& idx) const {
    Order();
    char16_t buf[256];
    std::u16string big;
    const std::u16string_view folded = Fold(name, buf, big);
    idx = LowerBound(folded, col, row);
    return idx < m_recs.size() && Compare(m_recs[idx], folded, row, col) == 0 ? 1 : 0;
}

int CVarName::Start(std::u16string_view name, std::size_t& idx) const {
    const auto r = Occurrences(name);
    idx = r.first;
    return r.first < r.second ? 1 : 0;
}

std::pair<std::size_t, std::size_t> CVarName::Occurrences(std::u16string_view name) const {
    Order();
    char16_t buf[256];
    std::u16string big;
    const std::u16string_view folded = Fold(name, buf, big);
    const std::size_t first = LowerBound(folded, 0, 0);
    std::size_t last = first;
    while (last < m_recs.size() && Folded(m_recs[last]) == folded) ++last;
    return {first, last};
}

void CVarName::Delete(std::size_t idx) {
    Order();
    if (idx >= m_recs.size()) return;
    m_recs.erase(m_recs.begin() + static_cast<std::ptrdiff_t>(idx));
}

void CVarName::SetPos(std::size_t idx, std::uint32_t col, std::uint32_t row) {
    Order();
    if (idx >= m_recs.size()) return;
    m_recs[idx].col = static_cast<std::uint16_t>(col);
    m_recs[idx].row = static_cast<std::uint16_t>(row);
    m_bOrdered = false;
}

std::size_t CVarName::Count() const {
    Order();
    return m_recs.size();
}

const XLRec_VarName& CVarName::At(std::size_t idx) const {
    Order();
    return m_recs[idx];
}

std::u16string_view CVarName::Name(std::size_t idx) const {
    Order();
    const XLRec_VarName& r = m_recs[idx];
    return {m_pool.data() + r.nameOff, r.nameLen};
}

bool CVarName::IsName(std::size_t idx, std::u16string_view name) const {
    Order();
    if (idx >= m_recs.size()) return false;
    const std::u16string_view f = Folded(m_recs[idx]);
    if (f.size() != name.size()) return false;
    for (std::size_t i = 0; i < f.size(); ++i)
        if (f[i] != FoldCase(name[i])) return false;
    return true;
}

// ---- Sheet and book helpers ----------------------------------------------------------

CVarName& SheetVars(CSCB& sheet) {
    if (auto* v = FindSheetVars(sheet)) return *v;
    auto t = std::make_unique<CVarName>();
    CVarName& ref = *t;
    sheet.m_pVars = std::move(t);
    return ref;
}

CVarName* FindSheetVars(CSCB& sheet) { return dynamic_cast<CVarName*>(sheet.m_pVars.get()); }
const CVarName* FindSheetVars(const CSCB& sheet) { return dynamic_cast<const CVarName*>(sheet.m_pVars.get()); }

std::u16string_view TrimCtl(std::u16string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] <= 32) ++b;
    while (e > b && text[e - 1] <= 32) --e;
    return text.substr(b, e - b);
}

void SetTextBoxFlag(CSCB& sheet, std::size_t n, bool on) { sheet.m_txoFlags.SetBit(n, on); }

void MarkVarWrite(CFCB& book) {
    book.m_bVarWrite = 1;
    if (!book.m_pVarKeyword) book.m_pVarKeyword = std::make_unique<TVarKeywordTest>();
}

}  // namespace LedrixR
