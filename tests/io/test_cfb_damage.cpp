// Damaged documents: each case changes a few bytes of a good document (or
// cuts it) and names the result the reader must give.  Documents come from
// outside, so nothing here may crash, hang or allocate without bound; a few
// oddities real writers produce are accepted.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/io/ByteIO.h"
#include "engine/io/Cfb.h"
#include "io/IoTestUtil.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// FAT values: the end of a chain, and a sector that belongs to nothing.
constexpr std::uint32_t kEnd = 0xFFFFFFFEu;
constexpr std::uint32_t kFree = 0xFFFFFFFFu;

// A good document as bytes, with helpers that find its parts through the
// header and the FAT (not through our reader).
struct Doc {
    std::vector<std::uint8_t> b;

    // Offsets are not checked against the size, so the case functions must look up what they need
    // while the bytes can still be followed.
    std::uint32_t U32(std::size_t off) const { return GetU32(b.data() + off); }
    void Put32(std::size_t off, std::uint32_t v) { PutU32(b.data() + off, v); }
    void Put16(std::size_t off, std::uint16_t v) { PutU16(b.data() + off, v); }
    // The header fills the first 512 bytes, so sector 0 starts at 512 and sector s at (s + 1) *
    // 512.
    static std::size_t SectorOff(std::uint32_t s) { return (static_cast<std::size_t>(s) + 1) * 512; }
    // File offset of the FAT entry for sector s. A FAT sector holds 128 entries of 4 bytes: sector
    // 300 belongs to FAT sector 2, listed at header offset 84, and is entry 44 there, 176 bytes
    // in.
    std::size_t FatOff(std::uint32_t s) const {
        // FAT sector k: header list for k < 109, DIFAT sectors after.
        std::uint32_t k = s / 128;
        std::uint32_t fatSector;
        if (k < 109) {
            fatSector = U32(76 + 4 * k);
        } else {
            std::uint32_t dif = U32(68);
            k -= 109;
            // A DIFAT sector lists 127 FAT sectors and uses its last 4 bytes for the number of the
            // next DIFAT sector. FAT sector 236 is therefore the first one listed in the second
            // DIFAT sector, since 236 - 109 - 127 is 0.
            while (k >= 127) {
                dif = U32(SectorOff(dif) + 127 * 4);
                k -= 127;
            }
            fatSector = U32(SectorOff(dif) + 4 * k);
        }
        return SectorOff(fatSector) + (s % 128) * 4;
    }
    std::uint32_t Fat(std::uint32_t s) const { return U32(FatOff(s)); }
    void SetFat(std::uint32_t s, std::uint32_t v) { Put32(FatOff(s), v); }
    std::vector<std::uint32_t> DirSectors() const {
        std::vector<std::uint32_t> v;
        // The directory is an ordinary chain whose first sector is given at header offset 48. The
        // cap of 1000 ends the walk even if the chain loops.
        for (std::uint32_t s = U32(48); s != kEnd && v.size() < 1000; s = Fat(s)) v.push_back(s);
        return v;
    }
    // Offset of the directory entry with this ASCII name, and its id.
    std::size_t Entry(const std::string& name, std::uint32_t* pSid = nullptr) const {
        std::uint32_t sid = 0;
        for (std::uint32_t s : DirSectors()) {
            // Four entries of 128 bytes fit in a sector. The id advances for unused entries as
            // well, because ids are positions in the whole directory.
            for (int i = 0; i < 4; ++i, ++sid) {
                std::size_t off = SectorOff(s) + 128 * i;
                std::size_t len = GetU16(b.data() + off + 64);
                // The stored length is in bytes and includes the terminator, so "mini1" has 12.
                // Comparing it first keeps a longer name with the same beginning from matching.
                if (len != (name.size() + 1) * 2) continue;
                bool same = true;
                for (std::size_t k = 0; k < name.size(); ++k)
                    same = same && GetU16(b.data() + off + 2 * k) == static_cast<unsigned char>(name[k]);
                if (same) {
                    if (pSid) *pSid = sid;
                    return off;
                }
            }
        }
        // The returned 0 would point into the header, so the failure recorded here is what marks
        // the test as failed.
        ADD_FAILURE() << "no entry " << name;
        return 0;
    }
    std::uint32_t Sid(const std::string& name) const {
        std::uint32_t sid = 0;
        Entry(name, &sid);
        return sid;
    }
    // For mini1 and mini2 this is a number in the mini stream, to be used with MiniFatOff and not
    // with Fat.
    std::uint32_t Start(const std::string& name) const { return U32(Entry(name) + 116); }
    // Looks only in the first mini FAT sector, so m must be below 128. The base document uses far
    // fewer: 300 and 200 bytes take 5 and 4 mini sectors of 64 bytes.
    std::size_t MiniFatOff(std::uint32_t m) const { return SectorOff(U32(60)) + 4 * m; }
};

Doc MakeBase() {
    cfb::Document d;
    auto put = [](cfb::Storage& sg, std::u16string_view n, std::size_t size) {
        cfb::Stream* s = sg.CreateStream(n);
        s->Data().resize(size);
        for (std::size_t i = 0; i < size; ++i) s->Data()[i] = static_cast<std::uint8_t>(i * 7 + n.size());
    };
    // Streams of 4096 bytes or more go into FAT sectors and smaller ones into the mini stream, so
    // the four sizes give two of each. Workbook takes 20 sectors, which leaves room for damage at
    // its start + 5.
    put(d.Root(), u"Workbook", 10000);
    put(d.Root(), u"mini1", 300);
    put(d.Root(), u"mini2", 200);
    cfb::Storage* pool = d.Root().CreateStorage(u"Pool");
    // 5000 bytes leave 120 bytes of padding in the last sector. When this stream ends the file, a
    // cut of 100 bytes removes only padding, and a cut of 300 reaches the data.
    put(*pool, u"inner", 5000);
    Doc doc;
    EXPECT_EQ(d.SaveBytes(doc.b), cfb::CFB_OK);
    return doc;
}

// Over 109 + 127 FAT sectors: two DIFAT sectors.  Zero bytes, so it is
// cheap to build.
Doc MakeDifat() {
    cfb::Document d;
    // 16 MiB is 32768 sectors, which need at least 256 FAT sectors at 128 entries each. The header
    // and one DIFAT sector can list only 236.
    d.Root().CreateStream(u"Workbook")->Data().resize(16u << 20);
    Doc doc;
    EXPECT_EQ(d.SaveBytes(doc.b), cfb::CFB_OK);
    return doc;
}

// Puts a stream below the given number of nested storages. The equal names do not clash, since
// each is alone in its parent. With 128 levels, changing the type of "bottom" from stream to
// storage makes the 129th.
Doc MakeDeep(int levels) {
    cfb::Document d;
    cfb::Storage* sg = &d.Root();
    for (int i = 0; i < levels; ++i) sg = sg->CreateStorage(u"level");
    sg->CreateStream(u"bottom")->Data() = {1, 2, 3};
    Doc doc;
    EXPECT_EQ(d.SaveBytes(doc.b), cfb::CFB_OK);
    return doc;
}

enum Base { kBase, kDifat, kDeep };

// The name becomes part of the test name, so it must be unique and use only letters, digits and
// underscores. The damage is applied to a copy of the chosen base document.
struct DamageCase {
    const char* name;
    Base base;
    std::function<void(Doc&)> damage;
    int expect;
};

// Header offsets used here: 44 FAT sector count, 48 first directory sector, 60 first mini FAT
// sector, 68 first DIFAT sector, 72 DIFAT count, 76 start of the FAT sector list. Offsets in a
// directory entry: 64 name length, 66 type, 68 and 72 siblings, 76 child, 116 start sector, 120
// and 124 the halves of the size.
const DamageCase kCases[] = {
    // Accepted: the good documents, and oddities of real files.
    {"unchanged", kBase, [](Doc&) {}, cfb::CFB_OK},
    {"unchanged_difat", kDifat, [](Doc&) {}, cfb::CFB_OK},
    {"nested_128_levels", kDeep, [](Doc&) {}, cfb::CFB_OK},
    {"trailing_partial_sector", kBase, [](Doc& d) { d.b.resize(d.b.size() + 100, 0xAA); }, cfb::CFB_OK},
    {"last_sector_cut_in_its_padding", kBase, [](Doc& d) { d.b.resize(d.b.size() - 100); }, cfb::CFB_OK},
    {"size_high_half_set_by_old_writer", kBase, [](Doc& d) { d.Put32(d.Entry("Workbook") + 124, 0xFFFFFFFF); },
     cfb::CFB_OK},

    // Not a compound document at all.
    {"empty_file", kBase, [](Doc& d) { d.b.clear(); }, cfb::CFB_E_NOTCFB},
    {"bad_signature", kBase, [](Doc& d) { d.b[7] ^= 1; }, cfb::CFB_E_NOTCFB},
    {"big_endian_mark", kBase, [](Doc& d) { d.Put16(28, 0xFEFF); }, cfb::CFB_E_NOTCFB},
    {"version3_with_4096_sectors", kBase, [](Doc& d) { d.Put16(30, 12); }, cfb::CFB_E_NOTCFB},
    {"mini_sector_shift_not_6", kBase, [](Doc& d) { d.Put16(32, 7); }, cfb::CFB_E_NOTCFB},

    // Truncated.
    {"cut_inside_header", kBase, [](Doc& d) { d.b.resize(300); }, cfb::CFB_E_CORRUPT},
    {"cut_to_header_only", kBase, [](Doc& d) { d.b.resize(512); }, cfb::CFB_E_CORRUPT},
    {"cut_in_half", kBase, [](Doc& d) { d.b.resize(d.b.size() / 2); }, cfb::CFB_E_TOOBIG},
    {"cut_inside_last_stream", kBase, [](Doc& d) { d.b.resize(d.b.size() - 300); }, cfb::CFB_E_CORRUPT},

    // FAT and chains.
    {"fat_sector_count_beyond_file", kBase, [](Doc& d) { d.Put32(44, 100000); }, cfb::CFB_E_CORRUPT},
    {"fat_sector_past_end", kBase, [](Doc& d) { d.Put32(76, 0x10000); }, cfb::CFB_E_CORRUPT},
    {"fat_sector_listed_twice", kBase,
     [](Doc& d) {
         // The count must rise to 2 as well, so that the second slot, at offset 80, is part of the
         // list at all.
         d.Put32(44, 2);
         d.Put32(80, d.U32(76));
     },
     cfb::CFB_E_CORRUPT},
    {"looping_stream_chain", kBase, [](Doc& d) { d.SetFat(d.Start("Workbook") + 3, d.Start("Workbook") + 1); },
     cfb::CFB_E_CORRUPT},
    {"chain_points_at_itself", kBase, [](Doc& d) { d.SetFat(d.Start("Workbook"), d.Start("Workbook")); },
     cfb::CFB_E_CORRUPT},
    {"looping_directory_chain", kBase, [](Doc& d) { d.SetFat(d.DirSectors().back(), d.U32(48)); },
     cfb::CFB_E_CORRUPT},
    {"stream_starts_past_end", kBase, [](Doc& d) { d.Put32(d.Entry("Workbook") + 116, 0x100000); },
     cfb::CFB_E_CORRUPT},
    {"chain_runs_past_end", kBase, [](Doc& d) { d.SetFat(d.Start("Workbook") + 5, 0x100000); },
     cfb::CFB_E_CORRUPT},
    {"chain_ends_early", kBase, [](Doc& d) { d.SetFat(d.Start("Workbook") + 5, kEnd); }, cfb::CFB_E_CORRUPT},
    {"chain_runs_into_free_sector", kBase, [](Doc& d) { d.SetFat(d.Start("Workbook") + 5, kFree); },
     cfb::CFB_E_CORRUPT},
    {"chain_runs_into_fat_sector", kBase, [](Doc& d) { d.SetFat(d.Start("Workbook") + 5, d.U32(76)); },
     cfb::CFB_E_CORRUPT},
    {"two_streams_share_sectors", kBase, [](Doc& d) { d.Put32(d.Entry("inner") + 116, d.Start("Workbook")); },
     cfb::CFB_E_CORRUPT},
    {"first_directory_sector_past_end", kBase, [](Doc& d) { d.Put32(48, 0x100000); }, cfb::CFB_E_CORRUPT},

    // Sizes.
    {"huge_stream_size", kBase, [](Doc& d) { d.Put32(d.Entry("Workbook") + 120, 0x7FFFFFFF); },
     cfb::CFB_E_TOOBIG},
    {"huge_mini_stream_size", kBase, [](Doc& d) { d.Put32(d.Entry("Root Entry") + 120, 0xFFFFFF00); },
     cfb::CFB_E_TOOBIG},
    {"mini_stream_smaller_than_its_streams", kBase, [](Doc& d) { d.Put32(d.Entry("Root Entry") + 120, 128); },
     cfb::CFB_E_TOOBIG},

    // Mini FAT.
    {"looping_mini_chain", kBase, [](Doc& d) { d.Put32(d.MiniFatOff(d.Start("mini1") + 2), d.Start("mini1")); },
     cfb::CFB_E_CORRUPT},
    {"mini_sector_past_mini_stream", kBase, [](Doc& d) { d.Put32(d.Entry("mini1") + 116, 500); },
     cfb::CFB_E_CORRUPT},
    {"mini_streams_share_sectors", kBase, [](Doc& d) { d.Put32(d.Entry("mini2") + 116, d.Start("mini1")); },
     cfb::CFB_E_CORRUPT},

    // Directory entries and trees.
    {"sibling_is_itself", kBase, [](Doc& d) { d.Put32(d.Entry("Workbook") + 68, d.Sid("Workbook")); },
     cfb::CFB_E_CORRUPT},
    {"storage_contains_itself", kBase, [](Doc& d) { d.Put32(d.Entry("Pool") + 76, d.Sid("Pool")); },
     cfb::CFB_E_CORRUPT},
    {"sibling_is_the_root", kBase, [](Doc& d) { d.Put32(d.Entry("inner") + 72, 0); }, cfb::CFB_E_CORRUPT},
    {"storage_shares_a_subtree", kBase, [](Doc& d) { d.Put32(d.Entry("inner") + 72, d.Sid("Pool")); },
     cfb::CFB_E_CORRUPT},
    {"child_past_directory", kBase, [](Doc& d) { d.Put32(d.Entry("Pool") + 76, 1000); }, cfb::CFB_E_CORRUPT},
    {"odd_name_length", kBase, [](Doc& d) { d.Put16(d.Entry("mini1") + 64, 13); }, cfb::CFB_E_CORRUPT},
    {"name_length_over_64", kBase, [](Doc& d) { d.Put16(d.Entry("mini1") + 64, 66); }, cfb::CFB_E_CORRUPT},
    {"first_entry_not_root", kBase, [](Doc& d) { d.b[d.Entry("Root Entry") + 66] = 1; }, cfb::CFB_E_CORRUPT},
    {"unused_entry_in_tree", kBase, [](Doc& d) { d.b[d.Entry("mini2") + 66] = 0; }, cfb::CFB_E_CORRUPT},
    {"second_root_in_tree", kBase, [](Doc& d) { d.b[d.Entry("mini2") + 66] = 5; }, cfb::CFB_E_CORRUPT},
    {"duplicate_names", kBase, [](Doc& d) { d.Put16(d.Entry("mini2") + 8, u'1'); }, cfb::CFB_E_CORRUPT},
    {"duplicate_names_by_case", kBase,
     [](Doc& d) {
         // The offset has to be taken before the name changes, because Entry would no longer find
         // "mini2" after the first write. Byte 8 is the fifth character, so the name ends up as
         // "Mini1" beside "mini1".
         std::size_t e = d.Entry("mini2");
         d.Put16(e + 0, u'M');
         d.Put16(e + 8, u'1');
     },
     cfb::CFB_E_CORRUPT},
    {"nested_129_levels", kDeep, [](Doc& d) { d.Put16(d.Entry("bottom") + 66, 1); }, cfb::CFB_E_CORRUPT},

    // DIFAT.
    {"difat_loop", kDifat, [](Doc& d) { d.Put32(Doc::SectorOff(d.U32(68)) + 127 * 4, d.U32(68)); },
     cfb::CFB_E_CORRUPT},
    {"difat_sector_past_end", kDifat, [](Doc& d) { d.Put32(68, 0x7FFFFF); }, cfb::CFB_E_CORRUPT},
    {"difat_lists_a_fat_sector_twice", kDifat, [](Doc& d) { d.Put32(Doc::SectorOff(d.U32(68)) + 4, d.U32(76)); },
     cfb::CFB_E_CORRUPT},
    {"difat_count_too_small", kDifat, [](Doc& d) { d.Put32(72, 1); }, cfb::CFB_E_CORRUPT},
};

// The documents are built once, all three on the first call, and then shared by the cases. Callers
// get a const reference and must copy before damaging anything.
const Doc& BaseDoc(Base b) {
    static const Doc base = MakeBase();
    static const Doc difat = MakeDifat();
    static const Doc deep = MakeDeep(128);
    return b == kBase ? base : b == kDifat ? difat : deep;
}

class Damaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damaged, GivesTheExpectedResult) {
    const DamageCase& c = GetParam();
    Doc d = BaseDoc(c.base);
    c.damage(d);

    // A failed load leaves the document as it was.
    cfb::Document doc;
    // A marker to tell the old content from the new: it must survive a failed load and be gone
    // after a successful one.
    doc.Root().CreateStream(u"kept")->Data() = {9};
    int rc = doc.LoadBytes(d.b);
    EXPECT_EQ(rc, c.expect) << cfb::ResultText(rc);
    if (rc < 0) {
        EXPECT_NE(doc.Root().OpenStream(u"kept"), nullptr);
    } else {
        EXPECT_EQ(doc.Root().OpenStream(u"kept"), nullptr);
        std::vector<std::uint8_t> again;
        // An accepted document must also be complete enough in memory to be written out again.
        EXPECT_EQ(doc.SaveBytes(again), cfb::CFB_OK);
    }

    // The file path reads through pread, sector by sector: same result.
    TempDir tmp;
    WriteFile(tmp.file("d.cfb"), d.b);
    cfb::Document fromFile;
    EXPECT_EQ(fromFile.Load(tmp.file("d.cfb")), c.expect);
}

INSTANTIATE_TEST_SUITE_P(Cfb, Damaged, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CfbDamage, LsReportsADamagedFile) {
    Doc d = BaseDoc(kBase);
    // The same loop as in looping_stream_chain, this time seen through the command-line program.
    d.SetFat(d.Start("Workbook") + 3, d.Start("Workbook") + 1);
    TempDir tmp;
    WriteFile(tmp.file("bad.xls"), d.b);
    // The error output is merged into the captured text, so the message is found whichever stream
    // it is printed to.
    CommandResult r = RunCommand(ShellQuote(CliPath()) + " ls " + ShellQuote(tmp.file("bad.xls")) + " 2>&1");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.out.find("damaged"), std::string::npos) << r.out;

    WriteFile(tmp.file("text.xls"), {'h', 'e', 'l', 'l', 'o'});
    r = RunCommand(ShellQuote(CliPath()) + " ls " + ShellQuote(tmp.file("text.xls")) + " 2>&1");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.out.find("not a compound document"), std::string::npos) << r.out;

    // For a file that does not exist only the exit code is checked, not the wording.
    r = RunCommand(ShellQuote(CliPath()) + " ls " + ShellQuote(tmp.file("missing.xls")) + " 2>&1");
    EXPECT_NE(r.exitCode, 0);
}

}  // namespace
