// CFileIO (the 16-slot block cache), CXlsTemporaryFile and TCompoFil.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/io/Cfb.h"
#include "engine/io/CompoFil.h"
#include "engine/io/FileIO.h"
#include "engine/io/TempFile.h"
#include "io/IoTestUtil.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// The same behaviour over a document stream and over a plain file.
enum Backing { kStream, kFile };

// Members are destroyed in reverse order, so m_io, declared last, goes before the stream it is
// attached to and before the temporary folder. Keep it last when adding members.
class Target {
public:
    // The initial bytes are in place before the cache is attached or the file opened, so that the
    // cache starts with the right size; kOpenExisting also needs the file to be there.
    explicit Target(Backing b, const std::vector<std::uint8_t>& initial = {}) : m_b(b) {
        if (b == kStream) {
            m_pStream = m_doc.Root().CreateStream(u"Workbook");
            m_pStream->Data() = initial;
            m_io.Attach(m_pStream);
        } else {
            m_path = m_tmp.file("plain.bin");
            WriteFile(m_path, initial);
            m_io.Open(m_path.c_str(), CFileIO::kOpenExisting, CFileIO::kGenericRead | CFileIO::kGenericWrite);
        }
    }
    CFileIO& io() { return m_io; }
    // The bytes the backing store holds after the cache is closed.
    std::vector<std::uint8_t> Closed() {
        // Written blocks may still be only in the cache, so the backing store can be compared only
        // after a Close that succeeded. After this call the Target is no longer usable for I/O.
        EXPECT_EQ(m_io.Close(), 1);
        return m_b == kStream ? m_pStream->Data() : ReadFile(m_path);
    }

private:
    Backing m_b;
    TempDir m_tmp;
    std::string m_path;
    cfb::Document m_doc;
    // Owned by m_doc; stays null for the file backing.
    cfb::Stream* m_pStream = nullptr;
    CFileIO m_io;
};

class FileIO : public ::testing::TestWithParam<Backing> {};

TEST_P(FileIO, WritePastTheEndFillsWithZeros) {
    Target t(GetParam());
    ASSERT_TRUE(t.io().IsOpen());
    // Seeking past the end only moves the position. Offset 20000 lies in the third block of 8192
    // bytes, so the two blocks before it are never written by the test and must still come out as
    // zeros.
    EXPECT_EQ(t.io().Seek(20000, CFileIO::kSeekSet), 20000);
    const char ten[] = "0123456789";
    EXPECT_EQ(t.io().Write(ten, 10), 10u);
    EXPECT_EQ(t.io().Size(), 20010);
    std::vector<std::uint8_t> d = t.Closed();
    ASSERT_EQ(d.size(), 20010u);
    EXPECT_EQ(std::count(d.begin(), d.begin() + 20000, 0), 20000);
    EXPECT_EQ(std::memcmp(d.data() + 20000, ten, 10), 0);
}

TEST_P(FileIO, ReadNeverPassesTheEnd) {
    std::vector<std::uint8_t> init(100);
    for (int i = 0; i < 100; ++i) init[i] = static_cast<std::uint8_t>(i);
    Target t(GetParam(), init);
    std::uint8_t buf[300];
    EXPECT_EQ(t.io().Seek(90, CFileIO::kSeekSet), 90);
    EXPECT_EQ(t.io().Read(buf, 300), 10u);  // cut to the size
    EXPECT_EQ(buf[0], 90);
    // The position moves by the 10 bytes delivered, not by the 300 asked for.
    EXPECT_EQ(t.io().Tell(), 100);
    EXPECT_EQ(t.io().Read(buf, 1), 0u);  // at the size
    EXPECT_EQ(t.io().LastError(), CFileIO::ERR_EOF);
    t.io().Seek(500, CFileIO::kSeekSet);
    EXPECT_EQ(t.io().Read(buf, 1), 0u);  // past the size
    EXPECT_EQ(t.io().LastError(), CFileIO::ERR_EOF);
}

// The cases share one Target and run in order, each starting where the last successful seek ended:
// 100 - 4 = 96, then 96 + 10 = 106, then 106 - 6 = 100. Inserting or moving a case changes the
// relative ones after it.
TEST_P(FileIO, SeekModes) {
    Target t(GetParam(), std::vector<std::uint8_t>(100, 7));
    struct {
        std::int64_t off;
        int mode;
        std::int64_t expect;
        std::uint32_t error;  // 0: no error expected
        const char* why;
    } cases[] = {
        {0, CFileIO::kSeekFromEnd, 100, 0, "the end itself"},
        {4, CFileIO::kSeekFromEnd, 96, 0, "mode 2 counts back from the end"},
        {10, CFileIO::kSeekCur, 106, 0, "from the current position (96)"},
        {-6, CFileIO::kSeekCur, 100, 0, "backwards from the current position"},
        {5000, CFileIO::kSeekSet, 5000, 0, "past the end is allowed"},
        {4, 3, 0, CFileIO::ERR_SEEKMODE, "no mode 3"},
        {-1, CFileIO::kSeekSet, 0, EINVAL, "before the start"},
        {101, CFileIO::kSeekFromEnd, 0, EINVAL, "back past the start"},
    };
    for (const auto& c : cases) {
        // Without this, an error from an earlier case could be taken for the result of this one.
        t.io().ClearError();
        // A failed seek returns 0, which is also a valid position, so the error code has to be
        // checked as well.
        EXPECT_EQ(t.io().Seek(c.off, c.mode), c.expect) << c.why;
        EXPECT_EQ(t.io().LastError(), c.error) << c.why;
    }
    EXPECT_EQ(t.io().Tell(), 5000) << "failed seeks keep the position";
}

TEST_P(FileIO, WriteOfATextCountsItsLength) {
    Target t(GetParam());
    // A length of -1 means that the text is measured up to its terminator. It is the only negative
    // length with a meaning; -2 is refused and must write nothing.
    EXPECT_EQ(t.io().Write("hello", -1), 5u);
    EXPECT_EQ(t.io().Write("x", -2), 0u);
    EXPECT_EQ(t.io().LastError(), CFileIO::ERR_WRITE);
    std::vector<std::uint8_t> d = t.Closed();
    EXPECT_EQ(std::string(d.begin(), d.end()), "hello");
}

// Random reads, writes and seeks against a plain vector.  Positions span
// 40 blocks of 8192 bytes, so the 16 slots are reused constantly and dirty
// blocks are written back and read again.
TEST_P(FileIO, MatchesAVectorModel) {
    // The fixed seed makes each run do the same steps, so a failure can be repeated from its step
    // number.
    std::mt19937 rng(12345);
    std::vector<std::uint8_t> model(30000);
    for (auto& b : model) b = static_cast<std::uint8_t>(rng());
    Target t(GetParam(), model);
    std::vector<std::uint8_t> buf;
    std::int64_t pos = 0;
    for (int step = 0; step < 3000; ++step) {
        // Of ten values, three seek, three write and four read.
        int op = static_cast<int>(rng() % 10);
        // About a third of the lengths go up to 19999 bytes and can touch four blocks; the others
        // are below 300 and stay within one or two.
        std::size_t len = rng() % 3 == 0 ? rng() % 20000 : rng() % 300;
        if (op < 3) {
            // Positions reach 327679 while the data starts with 30000 bytes, so reads past the end
            // and writes that leave a gap both occur.
            pos = static_cast<std::int64_t>(rng() % (40 * 8192));
            ASSERT_EQ(t.io().Seek(pos, CFileIO::kSeekSet), pos);
        } else if (op < 6) {
            buf.resize(len);
            for (auto& b : buf) b = static_cast<std::uint8_t>(rng());
            ASSERT_EQ(t.io().Write(buf.data(), static_cast<std::int32_t>(len)), len);
            // The gap between the old end and pos is filled with zeros, the same rule that
            // WritePastTheEndFillsWithZeros checks for the cache.
            if (model.size() < static_cast<std::size_t>(pos) + len) model.resize(static_cast<std::size_t>(pos) + len, 0);
            std::copy(buf.begin(), buf.end(), model.begin() + pos);
            pos += static_cast<std::int64_t>(len);
        } else {
            // The filler makes bytes that Read counts but does not deliver stand out from the
            // model.
            buf.assign(len, 0xEE);
            std::uint32_t got = t.io().Read(buf.data(), static_cast<std::uint32_t>(len));
            // Nothing at or past the end, otherwise whatever remains up to the end: with 100 bytes
            // left and len = 300, want is 100.
            std::size_t want = static_cast<std::size_t>(pos) >= model.size()
                                   ? 0
                                   : std::min(len, model.size() - static_cast<std::size_t>(pos));
            ASSERT_EQ(got, want) << "step " << step;
            ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + want, model.begin() + pos)) << "step " << step;
            pos += static_cast<std::int64_t>(want);
        }
        // Checked after each step, so a drift in position or size is reported where it starts.
        ASSERT_EQ(t.io().Tell(), pos);
        ASSERT_EQ(t.io().Size(), static_cast<std::int64_t>(model.size()));
    }
    // The reads above may have been served from the cache; this compares what was really written
    // back.
    EXPECT_TRUE(t.Closed() == model);
}

INSTANTIATE_TEST_SUITE_P(Cache, FileIO, ::testing::Values(kStream, kFile),
                         [](const auto& info) { return info.param == kStream ? "OverStream" : "OverFile"; });

// The error is cleared between calls so that each one has to set ERR_NOTOPEN itself.
TEST(FileIOErrors, NothingOpen) {
    CFileIO io;
    std::uint8_t b[4];
    EXPECT_EQ(io.Read(b, 4), 0u);
    EXPECT_EQ(io.LastError(), CFileIO::ERR_NOTOPEN);
    io.ClearError();
    EXPECT_EQ(io.Write(b, 4), 0u);
    EXPECT_EQ(io.LastError(), CFileIO::ERR_NOTOPEN);
    io.ClearError();
    EXPECT_EQ(io.Seek(0, 0), 0);
    EXPECT_EQ(io.LastError(), CFileIO::ERR_NOTOPEN);
    EXPECT_EQ(io.GetBlock(0), -1);
}

TEST(FileIOErrors, OpenDispositions) {
    TempDir tmp;
    std::string p = tmp.file("f.bin");
    const std::uint32_t rw = CFileIO::kGenericRead | CFileIO::kGenericWrite;
    CFileIO io;
    EXPECT_EQ(io.Open(p.c_str(), CFileIO::kOpenExisting, rw), 0);  // missing
    // Failures of the operating system are passed on as errno values, next to the class's own ERR_
    // codes.
    EXPECT_EQ(io.LastError(), static_cast<std::uint32_t>(ENOENT));
    EXPECT_EQ(io.Open(p.c_str(), CFileIO::kCreateNew, rw), 1);
    io.Write("abc", 3);
    io.Close();
    EXPECT_EQ(io.Open(p.c_str(), CFileIO::kCreateNew, rw), 0);  // exists now
    EXPECT_EQ(io.Open(p.c_str(), CFileIO::kOpenAlways, CFileIO::kGenericRead), 1);
    EXPECT_EQ(io.Size(), 3);
    EXPECT_EQ(io.Write("x", 1), 1u);  // cached ...
    EXPECT_EQ(io.Close(), 0);           // ... but the write-back fails on a read-only file
    EXPECT_EQ(io.LastError(), CFileIO::ERR_WRITE);
    // The failed write-back must leave the file on disk at its old length.
    EXPECT_EQ(ReadFile(p).size(), 3u);
    // Unlike kCreateNew, this accepts an existing file and cuts it to zero length.
    EXPECT_EQ(io.Open(p.c_str(), CFileIO::kCreateAlways, rw), 1);
    EXPECT_EQ(io.Size(), 0);
    EXPECT_EQ(io.Open(p.c_str(), 99, rw), 0);
    EXPECT_EQ(io.Open(Utf8ToUtf16(tmp.file("\xc3\xa9t\xc3\xa9.bin")), CFileIO::kCreateNew, rw), 1);  // UTF-16 path
    io.Close();
    // Looked up by the UTF-8 name, which proves that the UTF-16 path was converted to UTF-8 for
    // the file system.
    EXPECT_TRUE(std::filesystem::exists(tmp.file("\xc3\xa9t\xc3\xa9.bin")));
}

TEST(FileIOErrors, StreamPositionsAre32Bit) {
    cfb::Document doc;
    CFileIO io(doc.Root().CreateStream(u"s"));
    // 2^32 does not fit a 32-bit stream position. It must be refused and not wrapped round to 0 as
    // a success, but the position is 0 either way, so the test after it moves to a large valid
    // one.
    EXPECT_EQ(io.Seek(std::int64_t{1} << 32, CFileIO::kSeekSet), 0);
    EXPECT_EQ(io.Tell(), 0);
    // This position is still valid, but 16 bytes from here would end at exactly 0x80000000, one
    // past the largest signed 32-bit value.
    EXPECT_EQ(io.Seek(0x7FFFFFF0, CFileIO::kSeekSet), 0x7FFFFFF0);
    // A stream cannot grow to 2 GB: refused instead of allocating it.
    EXPECT_EQ(io.Write("0123456789abcdef", 16), 0u);
    EXPECT_EQ(io.LastError(), CFileIO::ERR_WRITE);
}

// --- temporary files -----------------------------------------------------------

TEST(TemporaryFile, LeavesNoFile) {
    // The paths are declared outside the block so that they can be checked after both temporary
    // files have been destroyed, which is when they must be deleted.
    TempDir tmp;
    std::string first, second, third;
    {
        CXlsTemporaryFile t;
        ASSERT_EQ(t.Create(0, tmp.path().string()), 1);
        first = t.Path();
        EXPECT_TRUE(std::filesystem::exists(first));
        EXPECT_EQ(t.Write("abc", 3), 1);
        EXPECT_EQ(t.Close(), 1);
        // Close keeps the file on disk; it goes away with the next Create or with the object.
        EXPECT_EQ(ReadFile(first).size(), 3u);
        EXPECT_EQ(t.Write("abc", 3), 0);  // closed

        ASSERT_EQ(t.Create(1, tmp.path().string()), 1);  // replaces the first file
        second = t.Path();
        EXPECT_FALSE(std::filesystem::exists(first));
        EXPECT_TRUE(std::filesystem::exists(second));
        EXPECT_EQ(t.Write("abc", 3), 0);  // created only, not open

        CXlsTemporaryFile u;
        ASSERT_EQ(u.Create(0), 1);  // system temporary folder
        third = u.Path();
        EXPECT_NE(third, second);
        struct stat st;
        ASSERT_EQ(::stat(third.c_str(), &st), 0);
        // A file in the shared temporary folder must be readable and writable by its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_FALSE(std::filesystem::exists(third));
    CXlsTemporaryFile bad;
    EXPECT_EQ(bad.Create(0, tmp.file("no/such/folder")), 0);
    // A failed Create leaves no path behind that a later step could mistake for a real file.
    EXPECT_TRUE(bad.Path().empty());
}

// --- TCompoFil -------------------------------------------------------------------

TEST(CompoFil, CreateWriteCloseReopen) {
    TempDir tmp;
    std::string path = tmp.file("book.xls");
    WriteFile(path, {'o', 'l', 'd'});  // replaced
    TCompoFil f;
    ASSERT_EQ(f.CreateFileA(Utf8ToUtf16(path)), 0);
    EXPECT_EQ(f.SetClass(kWorkbookClsidText[1]), 0);
    // The bad text must leave the class id set before it untouched; the rootClsid check below
    // depends on that.
    EXPECT_EQ(f.SetClass("{not a class id}"), -1);
    cfb::Stream* s = f.ResetStream(kWorkbookStreamName[1]);
    ASSERT_NE(s, nullptr);
    {
        // The cache needs its own block: its destructor hands the 4 bytes to the stream, and this
        // has to happen before CloseFile saves the document.
        CFileIO io(s);
        // The length is given explicitly because the last byte is zero; counted as a text, the
        // data would be only 3 bytes long.
        EXPECT_EQ(io.Write("\x09\x08\x10\x00", 4), 4u);
    }
    EXPECT_EQ(f.CloseFile(), 0);
    EXPECT_EQ(f.CloseFile(), -1);  // nothing open

    OleView ole = RunOleCheck(path);
    ASSERT_TRUE(ole.bRan);
    EXPECT_TRUE(ole.issues.empty()) << Join(ole.issues);
    EXPECT_EQ(ole.rootClsid, "00020820-0000-0000-C000-000000000046");
    ASSERT_EQ(ole.elements.count("Workbook"), 1u);
    EXPECT_EQ(ole.elements["Workbook"].size, 4u);

    // Opened read-only, closing writes nothing.
    ASSERT_EQ(f.OpenFile(Utf8ToUtf16(path)), 0);
    EXPECT_FALSE(f.IsWritable());
    // The stream is emptied in memory even though the file is read-only. CloseFile still returns
    // 0, and the 4 bytes found on disk below prove that the change was dropped.
    f.ResetStream(u"Workbook");
    EXPECT_EQ(f.CloseFile(), 0);
    cfb::Document back;
    ASSERT_EQ(back.Load(path), cfb::CFB_OK);
    EXPECT_EQ(back.Root().OpenStream(u"Workbook")->Data().size(), 4u);
}

TEST(CompoFil, Failures) {
    TempDir tmp;
    TCompoFil f;
    // A folder that does not exist is reported at creation and not only when the file is closed.
    EXPECT_EQ(f.CreateFileA(tmp.file("no/such/folder/book.xls")), -1);
    EXPECT_EQ(f.m_nStatus, cfb::CFB_E_IO);
    EXPECT_EQ(f.OpenFile(tmp.file("missing.xls")), -1);
    WriteFile(tmp.file("text.xls"), {'h', 'i'});
    EXPECT_EQ(f.OpenFile(tmp.file("text.xls")), -1);
    EXPECT_EQ(f.m_nStatus, cfb::CFB_E_NOTCFB);
    // After the failed open there is no document, so there is nothing in which a stream could be
    // made.
    EXPECT_EQ(f.ResetStream(u"Workbook"), nullptr);

    // A commit that cannot be written reports failure instead of success.
    std::filesystem::create_directory(tmp.file("sub"));
    ASSERT_EQ(f.CreateFileA(tmp.file("sub/book.xls")), 0);
    // The folder is removed after a successful create, so the failure can come only from the
    // commit in CloseFile.
    std::filesystem::remove_all(tmp.file("sub"));
    EXPECT_EQ(f.CloseFile(), -1);
    // The object is closed even when the commit failed, which lets the same f be used for the next
    // case.
    EXPECT_FALSE(f.IsOpen());

    // A storage of the workbook's name is not replaced by a stream.
    ASSERT_EQ(f.CreateFileA(tmp.file("s.xls")), 0);
    f.Root()->CreateStorage(u"Workbook");
    EXPECT_EQ(f.ResetStream(u"Workbook"), nullptr);
    // Gives up the open document here, without the CloseFile call that would commit it.
    f.Release();
}

}  // namespace
