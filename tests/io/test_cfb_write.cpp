// Documents we write: olefile reads them at its strictest level with no
// complaint, every stream lands where the format says (mini stream below
// 4096 bytes), the sibling trees are valid red-black trees, and our reader
// gives back the same tree byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include <functional>
#include <string>
#include <vector>

#include "engine/io/ByteIO.h"
#include "engine/io/Cfb.h"
#include "engine/io/CompoFil.h"
#include "io/IoTestUtil.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// A xorshift generator gives the same bytes for the same seed on each run, and different seeds
// make swapped streams visible. The + 1 keeps seed 0 from producing state 0, which xorshift can
// never leave and which would fill the stream with zeros.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v[i] = static_cast<std::uint8_t>(x);
    }
    return v;
}

// Returns null when the name is refused. If a stream of that name exists already, CreateStream
// hands back the same one and its bytes are replaced, so callers that want separate elements need
// distinct names.
cfb::Stream* Put(cfb::Storage& sg, std::u16string_view name, std::size_t n, std::uint32_t seed) {
    cfb::Stream* s = sg.CreateStream(name);
    if (s) s->Data() = Pattern(n, seed);
    return s;
}

// Each stream is below 4096 bytes, so the data goes to the mini stream: 1000 bytes take 16 mini
// sectors of 64 bytes and 200 bytes take 4. "Empty" covers an element with no sectors at all.
void Small(cfb::Document& d) {
    d.Root().m_clsid = kClsidBook8;
    Put(d.Root(), u"Workbook", 1000, 1);
    Put(d.Root(), u"\x05SummaryInformation", 200, 2);
    Put(d.Root(), u"Empty", 0, 3);
}

void Boundary(cfb::Document& d) {
    // Around the mini stream cutoff and the 64-byte mini sector.
    const std::size_t sizes[] = {1, 63, 64, 65, 511, 512, 513, 4095, 4096, 4097, 8192};
    // Sizes 63 and 64 fit one mini sector and 65 needs two; 4095 is the last size for the mini
    // stream, while 4096 takes 8 regular sectors of 512 bytes and 4097 takes 9. The index as seed
    // gives each stream its own bytes.
    for (std::size_t i = 0; i < std::size(sizes); ++i)
        Put(d.Root(), Utf8ToUtf16("s" + std::to_string(sizes[i])), sizes[i], static_cast<std::uint32_t>(i));
}

// An ASSERT that fails in here returns from this helper only; the calling test goes on with a
// partly built document.
void Nested(cfb::Document& d) {
    d.Root().m_clsid = kClsidBook5;
    Put(d.Root(), u"Book", 5000, 1);
    cfb::Storage* pool = d.Root().CreateStorage(u"ObjectPool");
    ASSERT_NE(pool, nullptr);
    cfb::ParseClsid("{0003000C-0000-0000-C000-000000000046}", pool->m_clsid);
    // The two times differ by one in the last digit, so a reader or writer that swapped them would
    // be caught by ExpectSameTree.
    pool->m_ftCreated = 0x01D5F2A3B4C5D6E7ull;
    pool->m_ftModified = 0x01D5F2A3B4C5D6E8ull;
    pool->m_dwStateBits = 7;
    for (int k = 0; k < 3; ++k) {
        cfb::Storage* obj = pool->CreateStorage(Utf8ToUtf16("_12345678" + std::to_string(k)));
        ASSERT_NE(obj, nullptr);
        Put(*obj, u"\x01Ole", 20, 10 + k);
        // The literal is split because 'C' is a hex digit: written in one piece, "\x01C" would be
        // read as a single escape and the name would be wrong.
        Put(*obj, u"\x01" u"CompObj", 90, 20 + k);
        // At 6000, 6001 and 6002 bytes these are in regular sectors, while the two streams before
        // them are in the mini stream, so each object uses both kinds of storage. The differing
        // sizes and seeds expose data attached to the wrong object.
        Put(*obj, u"CONTENTS", 6000 + k, 30 + k);
        cfb::Storage* deep = obj->CreateStorage(u"deeper");
        ASSERT_NE(deep, nullptr);
        Put(*deep, u"leaf", 10, 40 + k);
        // A storage without children has to survive the round trip as well, although it has no
        // data that would point to it.
        deep->CreateStorage(u"empty storage");
    }
}

void ManySiblings(cfb::Document& d) {
    // Names of several lengths and cases, and some outside ASCII, so the
    // tree has many levels and the order mixes length and case rules.
    for (int i = 0; i < 150; ++i) {
        // 7919 shares no factor with 1000, so the 150 numbers are all different and no name
        // repeats; a repeat would overwrite an earlier stream. For example i = 1 gives "s_919", i
        // = 2 "Stream-838" and i = 3 "S757", so names are not added in sorted order.
        std::string name = (i % 3 == 0 ? "S" : i % 3 == 1 ? "s_" : "Stream-") + std::to_string(i * 7919 % 1000);
        // The sizes run from 0 to 5513 bytes and cross the cutoff between i = 110 (4070) and i =
        // 111 (4107), which mixes mini and regular streams in one directory.
        Put(d.Root(), Utf8ToUtf16(name), static_cast<std::size_t>(i * 37), static_cast<std::uint32_t>(i));
    }
    // This name and the next fold to the same first two letters but differ in length, so they are
    // separate elements.
    Put(d.Root(), u"\u00e9t\u00e9", 10, 1);
    Put(d.Root(), u"\u00c9T", 11, 2);
    Put(d.Root(), u"\u0444\u0430\u0439\u043b", 12, 3);  // Cyrillic
    Put(d.Root(), u"\u660e\u671d", 13, 4);              // no case
}

void LargeDifat(cfb::Document& d) {
    // Over 109 FAT sectors (7 MB of sectors): the FAT sector list continues
    // in a DIFAT sector.
    d.Root().m_clsid = kClsidBook8;
    // These 7640032 bytes need 14922 sectors of 512 bytes. One FAT sector maps 128 sectors, so the
    // data alone needs 117 FAT sectors, more than the 109 the header can list.
    Put(d.Root(), u"Workbook", 7 * 1024 * 1024 + 300000, 5);
    Put(d.Root(), u"\x05SummaryInformation", 300, 6);
}

// 16 MB is 32768 sectors and needs 256 FAT sectors for the data alone, which is past the 236 that
// the header and one DIFAT sector can list.
void TwoDifat(cfb::Document& d) {
    // Over 109 + 127 FAT sectors: two chained DIFAT sectors.
    Put(d.Root(), u"Workbook", 16 * 1024 * 1024, 7);
    Put(d.Root(), u"second", 5000, 8);
}

// The name serves both as the GoogleTest suffix and as the file name, so it must be unique and
// contain only letters, digits and '_'.
struct WriteCase {
    const char* name;
    // Receives an empty document and fills it; saving is left to the test.
    std::function<void(cfb::Document&)> build;
    int minDifat;  // DIFAT sectors olefile must see at least
};

const WriteCase kWriteCases[] = {
    {"small_mini_stream", Small, 0},
    {"cutoff_boundaries", Boundary, 0},
    {"nested_storages", Nested, 0},
    {"many_siblings", ManySiblings, 0},
    {"large_difat", LargeDifat, 1},
    {"two_difat_sectors", TwoDifat, 2},
};

// Compares by name and ignores the order of the children. Equal counts plus a match for each child
// of a prove the same set, because a storage holds a name only once. An ASSERT that fails ends
// only the current level of the recursion.
void ExpectSameTree(const cfb::Storage& a, const cfb::Storage& b, const std::string& where) {
    ASSERT_EQ(a.Streams().size(), b.Streams().size()) << where;
    ASSERT_EQ(a.Storages().size(), b.Storages().size()) << where;
    EXPECT_EQ(a.m_clsid, b.m_clsid) << where;
    EXPECT_EQ(a.m_dwStateBits, b.m_dwStateBits) << where;
    for (const auto& s : a.Streams()) {
        const cfb::Stream* t = b.OpenStream(s->Name());
        ASSERT_NE(t, nullptr) << where << EscapeName(s->Name());
        // Names that differ only in case count as the same element, so finding the stream does not
        // by itself prove that the spelling was kept.
        EXPECT_EQ(t->Name(), s->Name());
        EXPECT_TRUE(t->Data() == s->Data()) << where << EscapeName(s->Name());
    }
    for (const auto& s : a.Storages()) {
        const cfb::Storage* t = b.OpenStorage(s->Name());
        ASSERT_NE(t, nullptr) << where << EscapeName(s->Name());
        // The times are compared by the parent, for child storages; those of the two storages
        // passed in at the top are not compared.
        EXPECT_EQ(t->m_ftCreated, s->m_ftCreated);
        EXPECT_EQ(t->m_ftModified, s->m_ftModified);
        ExpectSameTree(*s, *t, where + EscapeName(s->Name()) + "/");
    }
}

class WrittenDocument : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WrittenDocument, OlefileReadsItCleanAndWeReadItBack) {
    const WriteCase& c = GetParam();
    cfb::Document doc;
    // Runs before the save and adds everything through the public calls, so doc is the reference
    // for both olefile and our own reader.
    c.build(doc);
    TempDir tmp;
    std::string path = tmp.file(std::string(c.name) + ".cfb");
    ASSERT_EQ(doc.Save(path), cfb::CFB_OK);

    OleView ole = RunOleCheck(path);
    ASSERT_TRUE(ole.bRan) << ole.raw;
    EXPECT_TRUE(ole.issues.empty()) << Join(ole.issues);
    EXPECT_EQ(ole.rootClsid, ClsidText(doc.Root().m_clsid));
    // A lower bound is enough: it proves that the large cases really reach the DIFAT chain,
    // without fixing how many sectors the writer uses.
    EXPECT_GE(ole.nDifatSectors, c.minDifat);

    auto ours = Elements(doc);
    // With equal counts, looking up each of our paths in olefile's view also rules out extra
    // elements there.
    EXPECT_EQ(ole.elements.size(), ours.size());
    for (const auto& [path2, e] : ours) {
        auto it = ole.elements.find(path2);
        ASSERT_NE(it, ole.elements.end()) << path2;
        EXPECT_TRUE(it->second == e) << path2 << " olefile size " << it->second.size;
        if (!e.bStorage) {
            // An empty stream is expected as "regular" although it is below the cutoff. So size 0
            // gives "regular", 1 and 4095 give "mini", and 4096 gives "regular" again.
            EXPECT_EQ(it->second.where, e.size > 0 && e.size < 4096 ? "mini" : "regular") << path2;
        }
    }

    // Our reader: same tree, and saving what it read gives the same bytes.
    cfb::Document back;
    ASSERT_EQ(back.Load(path), cfb::CFB_OK);
    EXPECT_TRUE(back.Warnings().empty());
    ExpectSameTree(doc.Root(), back.Root(), "/");
    std::vector<std::uint8_t> again;
    // Equal bytes need a writer whose output depends on nothing but the document: a save time, a
    // random value or uninitialized padding in the file would fail here.
    ASSERT_EQ(back.SaveBytes(again), cfb::CFB_OK);
    EXPECT_TRUE(again == ReadFile(path)) << "write(read(write(x))) differs from write(x)";
}

INSTANTIATE_TEST_SUITE_P(Cfb, WrittenDocument, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Files and memory buffers must be interchangeable in both directions, so the buffer is compared
// with the file and then loaded again. Nested() is used because it has class ids, times and state
// bits as well as data.
TEST(CfbWrite, SaveBytesEqualsSave) {
    cfb::Document doc;
    Nested(doc);
    TempDir tmp;
    std::string path = tmp.file("n.cfb");
    ASSERT_EQ(doc.Save(path), cfb::CFB_OK);
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(doc.SaveBytes(bytes), cfb::CFB_OK);
    EXPECT_TRUE(bytes == ReadFile(path));
    cfb::Document fromBytes;
    ASSERT_EQ(fromBytes.LoadBytes(bytes), cfb::CFB_OK);
    ExpectSameTree(doc.Root(), fromBytes.Root(), "/");
}

TEST(CfbWrite, EmptyDocument) {
    cfb::Document doc;
    TempDir tmp;
    std::string path = tmp.file("empty.cfb");
    ASSERT_EQ(doc.Save(path), cfb::CFB_OK);
    OleView ole = RunOleCheck(path);
    ASSERT_TRUE(ole.bRan);
    EXPECT_TRUE(ole.issues.empty()) << Join(ole.issues);
    // The root entry is not counted as an element, so a document with nothing in it gives an empty
    // map.
    EXPECT_TRUE(ole.elements.empty());
    cfb::Document back;
    EXPECT_EQ(back.Load(path), cfb::CFB_OK);
    EXPECT_TRUE(back.Root().Streams().empty());
}

TEST(CfbWrite, SaveReplacesTargetAtomicallyAndKeepsItsMode) {
    TempDir tmp;
    std::string path = tmp.file("book.xls");
    // The old content is not a compound document, which shows that Save replaces the target
    // without needing to read it as one.
    WriteFile(path, {1, 2, 3});
    // Set by chmod because the mode of a new file depends on the umask. 0640 also differs from the
    // 0600 that temporary files commonly have, so a mode not carried over from the old target
    // would show.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    cfb::Document doc;
    Small(doc);
    ASSERT_EQ(doc.Save(path), cfb::CFB_OK);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Nothing but the target is left in the folder.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"book.xls"});
    cfb::Document back;
    EXPECT_EQ(back.Load(path), cfb::CFB_OK);
}

TEST(CfbWrite, FailedSaveLeavesNoFile) {
    TempDir tmp;
    cfb::Document doc;
    Small(doc);
    // The parent folder does not exist. Save has to report this as an I/O error and must not
    // create the folder.
    std::string path = tmp.file("missing-folder/book.xls");
    EXPECT_EQ(doc.Save(path), cfb::CFB_E_IO);
    EXPECT_FALSE(std::filesystem::exists(tmp.file("missing-folder")));
}

// --- element names -----------------------------------------------------------

struct NameCase {
    const char16_t* a;
    const char16_t* b;
    // The expected sign of CompareNames(a, b): -1, 0 or 1.
    int sign;
    const char* why;
};

// The order looks at length first and only then at the upper-cased letters. It is not
// alphabetical: "zz" comes before "AAA" because 2 is less than 3.
const NameCase kNameCases[] = {
    {u"a", u"B", -1, "same length: upper-case compare, 'A' < 'B'"},
    {u"B", u"a", 1, "same length: 'B' > 'A'"},
    {u"AB", u"abc", -1, "shorter first, whatever the letters"},
    {u"zz", u"AAA", -1, "shorter first"},
    {u"Workbook", u"WORKBOOK", 0, "case does not count"},
    {u"\u00e9t\u00e9", u"\u00c9T\u00c9", 0, "Latin-1 letters fold too"},
    {u"\u0444", u"\u0424", 0, "Cyrillic letters fold"},
    {u"Z", u"\u00e9", -1, "'Z' (5A) before '\u00c9' (C9)"},
    {u"_", u"a", 1, "'a' compares as 'A' (41), which is below '_' (5F)"},
};

TEST(CfbNames, CompareLikeTheDirectory) {
    for (const auto& c : kNameCases) {
        int r = cfb::CompareNames(c.a, c.b);
        // Callers may rely only on the sign of the result, so it is reduced to -1, 0 or 1 before
        // it is compared.
        EXPECT_EQ(r < 0 ? -1 : r > 0 ? 1 : 0, c.sign) << c.why;
    }
}

TEST(CfbNames, BadNamesAreRefused) {
    const char16_t* bad[] = {u"", u"0123456789012345678901234567890123" /* 34 units */, u"a/b", u"a\\b", u"a:b",
                             u"a!b"};
    cfb::Document doc;
    for (const char16_t* n : bad) {
        // Streams and storages share one name space and one set of rules, so each name is tried as
        // both.
        EXPECT_EQ(doc.Root().CreateStream(n), nullptr) << EscapeName(n);
        EXPECT_EQ(doc.Root().CreateStorage(n), nullptr) << EscapeName(n);
    }
    // 31 units is the longest name.
    EXPECT_NE(doc.Root().CreateStream(u"0123456789012345678901234567890"), nullptr);
    // The directory entry has 64 bytes for the name, which is 32 UTF-16 units including the
    // terminator; a name of 32 units leaves no room for it.
    EXPECT_EQ(doc.Root().CreateStream(u"01234567890123456789012345678901"), nullptr);
}

TEST(CfbNames, OneNamePerStorage) {
    cfb::Document doc;
    cfb::Stream* s = doc.Root().CreateStream(u"Workbook");
    ASSERT_NE(s, nullptr);
    // Bytes are put in first so that the check after the second CreateStream can tell an emptied
    // stream from one that was never filled.
    s->Data() = {1, 2, 3};
    // The same name in another case is the same element, emptied.
    EXPECT_EQ(doc.Root().CreateStream(u"WORKBOOK"), s);
    EXPECT_TRUE(s->Data().empty());
    EXPECT_EQ(doc.Root().CreateStorage(u"workbook"), nullptr);  // a stream has the name
    ASSERT_NE(doc.Root().CreateStorage(u"Pool"), nullptr);
    EXPECT_EQ(doc.Root().CreateStream(u"POOL"), nullptr);  // a storage has the name
    // Removal ignores case too. The second call shows that the element is gone, and after it the
    // name is free for an element of the other kind.
    EXPECT_EQ(doc.Root().DestroyElement(u"pool"), cfb::CFB_OK);
    EXPECT_EQ(doc.Root().DestroyElement(u"pool"), cfb::CFB_E_NOTFOUND);
    EXPECT_NE(doc.Root().CreateStream(u"POOL"), nullptr);
}

// --- class ids -----------------------------------------------------------------

TEST(CfbClsid, TextForms) {
    struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"{00020820-0000-0000-C000-000000000046}", true},
        {"{00020810-0000-0000-c000-000000000046}", true},  // lower-case hex
        {"00020820-0000-0000-C000-000000000046", false},   // no braces
        {"{00020820-0000-0000-C000-00000000004}", false},  // one digit short
        {"{00020820+0000-0000-C000-000000000046}", false}, // wrong separator
        {"{0002082G-0000-0000-C000-000000000046}", false}, // not hex
    };
    for (const auto& c : cases) {
        cfb::Clsid id{};
        EXPECT_EQ(cfb::ParseClsid(c.text, id), c.ok) << c.text;
    }
    // Ties the text constants to the binary ones: index 1 belongs to kClsidBook8 and index 0 to
    // kClsidBook5.
    cfb::Clsid id{};
    ASSERT_TRUE(cfb::ParseClsid(kWorkbookClsidText[1], id));
    EXPECT_EQ(id, kClsidBook8);  // Data1 20 08 02 00, Data4 C0 00 ... 46
    ASSERT_TRUE(cfb::ParseClsid(kWorkbookClsidText[0], id));
    EXPECT_EQ(id, kClsidBook5);
}

TEST(CfbCopy, CopyToKeepsEverythingAndReplacesSameNames) {
    cfb::Document src;
    Nested(src);
    cfb::Document dst;
    // Size and seed both differ from the source's "Book" of 5000 bytes, so a stream that was left
    // in place cannot pass as the copy.
    Put(dst.Root(), u"Book", 10, 99);  // replaced by the copy
    Put(dst.Root(), u"Other", 10, 98);  // kept
    ASSERT_EQ(src.Root().CopyTo(dst.Root()), cfb::CFB_OK);
    EXPECT_NE(dst.Root().OpenStream(u"Other"), nullptr);
    // Has to go before the comparison, because ExpectSameTree requires equal stream counts. That
    // comparison also covers the root's class id, so CopyTo must carry it over.
    ASSERT_EQ(dst.Root().DestroyElement(u"Other"), cfb::CFB_OK);
    ExpectSameTree(src.Root(), dst.Root(), "/");

    cfb::Document clash;
    clash.Root().CreateStorage(u"Book");  // a storage where the source has a stream
    EXPECT_EQ(src.Root().CopyTo(clash.Root()), cfb::CFB_E_EXISTS);
}

}  // namespace

// A version 4 document (4096-byte sectors), built by hand: our writer only
// makes version 3, but readers meet version 4 files.  olefile reads the
// same bytes, which checks the hand-made layout.
//   sector 0 FAT, 1 directory, 2 mini FAT, 3 mini stream, 4-5 "big"
TEST(CfbRead, Version4Sectors) {
    const std::size_t kSec = 4096;
    // One block for the header and six for sectors 0 to 5. The zero fill supplies the name
    // terminators and the upper half of each stream size, which are not written below.
    std::vector<std::uint8_t> b(kSec * 7, 0);
    auto u16 = [&](std::size_t off, std::uint16_t v) { PutU16(b.data() + off, v); };
    auto u32 = [&](std::size_t off, std::uint32_t v) { PutU32(b.data() + off, v); };
    // The header occupies a whole sector-sized block, so sector s starts at (s + 1) * 4096: sector
    // 1, the directory, is at 8192.
    auto sec = [&](std::uint32_t s) { return (s + 1) * kSec; };
    const std::uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(b.data(), sig, 8);
    u16(24, 0x3E);
    u16(26, 4);
    u16(28, 0xFFFE);
    // Sizes are stored as powers of two: 12 gives sectors of 4096 bytes and 6 on the next line
    // gives mini sectors of 64.
    u16(30, 12);
    u16(32, 6);
    u32(40, 1);  // directory sectors
    u32(44, 1);  // FAT sectors
    u32(48, 1);  // first directory sector
    u32(56, 4096);
    u32(60, 2);  // first mini FAT sector
    u32(64, 1);
    u32(68, 0xFFFFFFFE);
    // The header lists the FAT sectors: the first slot names sector 0 and the others are marked
    // free. With one FAT sector no DIFAT chain is needed, hence the end mark above.
    for (int i = 0; i < 109; ++i) u32(76 + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
    // All 1024 entries are marked free first and the used ones are set afterwards; a zero left
    // behind would read as a link to sector 0.
    for (std::size_t i = 0; i < kSec / 4; ++i) u32(sec(0) + 4 * i, 0xFFFFFFFF);
    // Entry 0 marks the FAT's own sector, 1 to 3 are chains of one sector, and 4 leads to 5 and
    // ends there, since the 5000 bytes of "big" need two sectors.
    const std::uint32_t fat[] = {0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, 5, 0xFFFFFFFE};
    for (std::size_t i = 0; i < std::size(fat); ++i) u32(sec(0) + 4 * i, fat[i]);
    for (std::size_t i = 0; i < kSec / 4; ++i) u32(sec(2) + 4 * i, 0xFFFFFFFF);
    // The 100 bytes of "small" need two mini sectors, so mini sector 0 leads to 1 and 1 ends the
    // chain.
    u32(sec(2) + 0, 1);
    u32(sec(2) + 4, 0xFFFFFFFE);
    auto entry = [&](int sid, std::u16string_view name, std::uint8_t type, std::uint32_t left, std::uint32_t right,
                     std::uint32_t child, std::uint32_t start, std::uint32_t size) {
        std::size_t e = sec(1) + 128 * static_cast<std::size_t>(sid);
        for (std::size_t i = 0; i < name.size(); ++i) u16(e + 2 * i, name[i]);
        // The length is in bytes and includes the terminator: "big" gives (3 + 1) * 2 = 8.
        u16(e + 64, static_cast<std::uint16_t>((name.size() + 1) * 2));
        b[e + 66] = type;
        b[e + 67] = 1;  // black
        u32(e + 68, left);
        u32(e + 72, right);
        u32(e + 76, child);
        u32(e + 116, start);
        u32(e + 120, size);
    };
    // A directory sector holds 4096 / 128 = 32 entries. The unused ones need explicit "none"
    // links, because zero would point to entry 0, the root.
    for (int sid = 3; sid < 32; ++sid) {
        std::size_t e = sec(1) + 128 * static_cast<std::size_t>(sid);
        u32(e + 68, 0xFFFFFFFF);
        u32(e + 72, 0xFFFFFFFF);
        u32(e + 76, 0xFFFFFFFF);
    }
    // For the root, start and size describe the mini stream: sector 3, with 128 bytes for two mini
    // sectors.
    entry(0, u"Root Entry", 5, 0xFFFFFFFF, 0xFFFFFFFF, 1, 3, 128);
    // "big" is the top of the sibling tree. "small" is longer, so it sorts after it and must be
    // the right child.
    entry(1, u"big", 2, 0xFFFFFFFF, 2, 0xFFFFFFFF, 4, 5000);
    // Start 0 is a mini sector number and not a sector number, because 100 bytes is below the
    // cutoff.
    entry(2, u"small", 2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 100);
    // Must follow the call above, which marks each entry black.
    b[sec(1) + 128 * 2 + 67] = 0;  // red below the black "big"
    for (int i = 0; i < 100; ++i) b[sec(3) + i] = static_cast<std::uint8_t>(i + 1);
    // 251 does not divide 4096, so the second sector starts with 80 instead of 0, and a reader
    // that repeated or swapped the sectors would be noticed.
    for (int i = 0; i < 5000; ++i) b[sec(4) + i] = static_cast<std::uint8_t>(i % 251);

    TempDir tmp;
    std::string path = tmp.file("v4.cfb");
    WriteFile(path, b);
    OleView ole = RunOleCheck(path);
    ASSERT_TRUE(ole.bRan);
    // A mistake in the hand-made layout stops the test here, before our reader could be blamed for
    // it.
    ASSERT_TRUE(ole.issues.empty()) << Join(ole.issues);

    cfb::Document doc;
    ASSERT_EQ(doc.Load(path), cfb::CFB_OK);
    auto ours = Elements(doc);
    ASSERT_EQ(ours.size(), ole.elements.size());
    for (const auto& [p, e] : ole.elements) EXPECT_TRUE(ours[p] == e) << p;
    ASSERT_NE(doc.Root().OpenStream(u"small"), nullptr);
    EXPECT_EQ(doc.Root().OpenStream(u"small")->Data()[99], 100);
}
