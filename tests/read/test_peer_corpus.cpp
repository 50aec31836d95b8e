// Every workbook of the peer corpus, read with the reader and compared with
// what xlrd reads in it (the .truth.json beside each file).
//
// Expected differences, and why:
//  - gnm-dual-a.xls holds both a "Book" and a "Workbook" stream.  The open
//    refuses such files (RD_E_DUAL) instead of guessing which stream is
//    meant; xlrd reads "Workbook".  The test checks the refusal, then reads
//    the Workbook stream on its own and compares that with the truth.
//  - The protected books (FILEPASS) fail to open without their password
//    (RD_E_ENCRYPTED) and with a wrong one (RD_E_PASSWORD); with the right
//    one they read as the truth, which for the RC4 books comes from
//    msoffcrypto-tool's decryption.  The XOR book opens with its password,
//    but its values are not compared: its truth describes the unencrypted
//    twin the same generator wrote, and no independent reader decrypts
//    POI's XOR books to that twin (LibreOffice accepts the password and then
//    shows other sheet names and text, as this reader does).
//  - BIFF5 8-bit text is decoded with the book's CODEPAGE, as xlrd does:
//    the Gnumeric BIFF5 books say 1252 and their accented Latin texts must
//    come back exactly.
//  - The sequential reader stops with -1 at the first drawing record (OBJ,
//    MSODRAWING, IMDATA): cells after it are not visited.  Every cell it
//    does visit must match.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestPaths.h"
#include "engine/io/Cfb.h"
#include "engine/read/BookReader.h"
#include "engine/text/Unicnv.h"
#include "read/PeerTruth.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

enum class Expect { Reads, Dual, Encrypted, EncryptedOpensOnly };

struct PeerCase {
    const char* file;
    Expect expect;
    const char16_t* password;
};

// Files not listed read as they are and must equal their truth exactly.
const PeerCase kSpecial[] = {
    {"gnm-dual-a.xls", Expect::Dual, nullptr},        // both streams: refused; Workbook read alone
    {"lo-pass-a.xls", Expect::Encrypted, u"lo-Pass-7"},           // RC4
    {"poi-rc4-a.xls", Expect::Encrypted, u"rc4-Pass2"},           // RC4
    {"poi-cryptoapi-a.xls", Expect::Encrypted, u"capi-Pass3"},    // RC4 CryptoAPI 4.2
    {"poi-cryptoapi2-a.xls", Expect::Encrypted, u"capi2-Pass4"},  // RC4 CryptoAPI 2.2
    {"poi-xor-a.xls", Expect::EncryptedOpensOnly, u"xor-Pass1"},  // XOR obfuscation
};

PeerCase CaseOf(const std::string& name) {
    for (const auto& c : kSpecial)
        if (name == c.file) return c;
    return PeerCase{nullptr, Expect::Reads, nullptr};
}

std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }
std::string Short(std::string s) { return s.size() > 60 ? s.substr(0, 60) + "..." : s; }

struct Checker {
    std::vector<std::string> faults;

    std::u16string Text(const TruthCell& t) const { return Utf8ToUtf16(t.text); }
    void Fault(const std::string& where, const std::string& what) {
        if (faults.size() < 40) faults.push_back(where + ": " + what);
    }

    // Positional types: 1 int, 2 float, 3 bool/error, 4 text, 0 blank.
    void Positional(const std::string& where, const TruthCell& t, const CellValue& v) {
        std::ostringstream o;
        switch (t.ctype) {
            case XL_TEXT:
                if (v.m_nType != CELL_TEXT || std::u16string(v.m_text) != Text(t))
                    o << "text '" << Short(t.text) << "' read as type " << v.m_nType << " '" << Short(U8(v.m_text)) << "'";
                break;
            case XL_NUMBER:
            case XL_DATE:
                if ((v.m_nType != CELL_INT && v.m_nType != CELL_DOUBLE) || v.m_dbl != t.num ||
                    (v.m_nType == CELL_INT && v.m_nInt != t.num))
                    o << "number " << t.num << " read as type " << v.m_nType << " " << v.m_dbl;
                break;
            case XL_BOOL:
                if (v.m_nType != CELL_BOOLERR || v.m_bError || v.m_dbl != (t.b ? -1.0 : 0.0))
                    o << "boolean read as type " << v.m_nType << " " << v.m_dbl;
                break;
            case XL_ERROR:
                if (v.m_nType != CELL_BOOLERR || !v.m_bError || U8(ErrorNumberText(static_cast<int>(v.m_dbl))) != t.text)
                    o << "error " << t.text << " read as type " << v.m_nType << " " << v.m_dbl;
                break;
            case XL_BLANK:
                if (v.m_nType != CELL_BLANK) o << "blank read as type " << v.m_nType;
                break;
        }
        if (t.xf != v.m_wXf && o.str().empty()) o << "XF " << t.xf << " read as " << v.m_wXf;
        if (!o.str().empty()) Fault(where, o.str());
    }

    // Sequential types: 0 blank, 1 text (booleans and errors as text), 2 number.
    void Sequential(const std::string& where, const TruthCell& t, const CellValue& v) {
        std::u16string want;
        int type = READBIN_TEXT;
        switch (t.ctype) {
            case XL_TEXT: want = Text(t); break;
            case XL_NUMBER:
            case XL_DATE: type = READBIN_NUMBER; break;
            case XL_BOOL: want = t.b ? u"TRUE" : u"FALSE"; break;
            case XL_ERROR: want = Utf8ToUtf16(t.text); break;
            case XL_BLANK: type = READBIN_BLANK; break;
        }
        bool ok = v.m_nType == type && (type != READBIN_TEXT || std::u16string(v.m_text) == want) &&
                  (type != READBIN_NUMBER || v.m_dbl == t.num) && v.m_wXf == t.xf;
        if (!ok) Fault(where, "sequential read gives type " + std::to_string(v.m_nType) + " '" + Short(U8(v.m_text)) + "'");
    }
};

std::string At(const std::string& sheet, int row, int col) {
    return sheet + "!R" + std::to_string(row) + "C" + std::to_string(col);
}

void CompareBook(CBookReader& rd, const Json& truth, Checker& ck) {
    const Json& sheets = truth["sheets"];
    if (rd.SheetCount() != static_cast<int>(sheets.size())) {
        ck.Fault("book", "sheet count " + std::to_string(rd.SheetCount()) + " vs " + std::to_string(sheets.size()));
        return;
    }
    static const char* kVis[] = {"visible", "hidden", "very_hidden", "?"};
    for (int si = 0; si < rd.SheetCount(); ++si) {
        const Json& ts = sheets[static_cast<std::size_t>(si)];
        const auto& sh = rd.GetSheet(si);
        std::string name = U8(sh.m_strName);
        if (name != ts["name"].str) ck.Fault("sheet " + std::to_string(si), "name '" + name + "' vs '" + ts["name"].str + "'");
        if (ts["visibility"].str != kVis[sh.Visibility()])
            ck.Fault(name, std::string("visibility ") + kVis[sh.Visibility()] + " vs " + ts["visibility"].str);
        TruthCells cells = TruthCellsOf(ts);

        // Every cell in file order: the same set of cells, the same values.
        std::set<std::pair<int, int>> seen;
        rd.ForEachCell(si, [&](const CellValue& v) {
            auto key = std::make_pair<int, int>(v.m_wRow, v.m_wCol);
            seen.insert(key);
            auto it = cells.find(key);
            if (it == cells.end()) {
                ck.Fault(At(name, v.m_wRow, v.m_wCol), "cell not in the truth");
                return;
            }
        });
        for (const auto& [key, t] : cells)
            if (!seen.count(key)) ck.Fault(At(name, key.first, key.second), "cell not read");

        // By position, each truth cell.
        int maxRow = -1, maxCol = -1;
        for (const auto& [key, t] : cells) {
            CellValue v;
            int rc = rd.GetCell(si, key.second, key.first, v);
            maxRow = std::max(maxRow, key.first);
            maxCol = std::max(maxCol, key.second);
            if (rc != RD_OK) {
                ck.Fault(At(name, key.first, key.second), "GetCell " + std::to_string(rc));
                continue;
            }
            ck.Positional(At(name, key.first, key.second), t, v);
        }

        // In sequence, until the sheet's EOF (0) or a drawing (-1).
        std::int64_t off = 0;
        std::size_t visited = 0;
        std::int64_t end = 0;
        for (std::size_t guard = 0; guard < 4 * cells.size() + 16; ++guard) {
            CellValue v;
            std::int64_t next = rd.GetReadBin(si, off, v);
            if (next <= 0) {
                end = next;
                break;
            }
            ++visited;
            auto it = cells.find({v.m_wRow, v.m_wCol});
            if (it == cells.end())
                ck.Fault(At(name, v.m_wRow, v.m_wCol), "sequential read gives a cell not in the truth");
            else
                ck.Sequential(At(name, v.m_wRow, v.m_wCol), it->second, v);
            off = next;
        }
        if (end == 0 && visited != cells.size())
            ck.Fault(name, "sequential read ended at EOF after " + std::to_string(visited) + " of " +
                               std::to_string(cells.size()) + " cells");

        // Last used cell.
        int col = -1, row = -1;
        int rc = rd.GetLastPos(si, false, true, col, row);
        if (cells.empty() ? rc != -1 : (rc != 0 || row != maxRow || col != maxCol))
            ck.Fault(name, "last cell R" + std::to_string(row) + "C" + std::to_string(col) + " vs R" +
                               std::to_string(maxRow) + "C" + std::to_string(maxCol));
    }
}

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(PeersDir())) {
        std::string ext = e.path().extension().string();
        if (ext == ".xls" || ext == ".xlt") files.push_back(e.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class PeerCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(PeerCorpus, ReadsAsXlrdDoes) {
    const std::string name = GetParam();
    const std::string path = PeersDir() + "/" + name;
    PeerCase pc = CaseOf(name);
    Json truth = Json::Parse(ReadTruthText(path));

    CBookReader rd;
    int rc = rd.Open(path);
    switch (pc.expect) {
        case Expect::Encrypted:
        case Expect::EncryptedOpensOnly: {
            EXPECT_EQ(rc, RD_E_ENCRYPTED);
            EXPECT_FALSE(rd.IsOpen());
            std::u16string wrong = std::u16string(pc.password) + u"x";
            EXPECT_EQ(rd.Open(path, wrong), RD_E_PASSWORD);
            ASSERT_EQ(rd.Open(path, pc.password), RD_OK);
            if (pc.expect == Expect::EncryptedOpensOnly) return;
            break;
        }
        case Expect::Dual: {
            ASSERT_EQ(rc, RD_E_DUAL);
            cfb::Document doc;
            ASSERT_EQ(doc.Load(path), 0);
            cfb::Stream* s = doc.Root().OpenStream(u"Workbook");
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(rd.OpenStream(s->Data(), true), RD_OK);
            break;
        }
        case Expect::Reads:
            ASSERT_EQ(rc, RD_OK);
            break;
    }
    EXPECT_EQ(rd.IsBiff8(), truth["biff_version"].num == 80);
    Checker ck;
    CompareBook(rd, truth, ck);
    std::string all;
    for (const auto& f : ck.faults) all += "  " + f + "\n";
    EXPECT_TRUE(ck.faults.empty()) << name << ":\n" << all;
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerCorpus, ::testing::ValuesIn(CorpusFiles()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                             std::string n = i.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
