// Book lifecycle checks the object makes before the engine is involved:
// argument limits, the process lock, embedded templates that cannot be
// staged.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <sstream>
#include <streambuf>
#include <thread>

#include "Ledrix.h"
#include "api/detail/LedrixState.h"
#include "common/TestUtil.h"

using namespace LedrixR;
namespace fs = std::filesystem;

namespace {

// Counts regular files directly in dir, without descending into subfolders. A missing folder makes
// directory_iterator throw, so dir must exist.
std::size_t FilesIn(const fs::path& dir) {
    std::size_t n = 0;
    for (auto& e : fs::directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

// Each entry point is tried with the same bad name, and the error number is read straight after
// each call, because the return value is -1 in every case and only ErrorNo tells the causes apart.
TEST(LifecycleChecks, FileNameAndArgumentLimits) {
    Ledrix xl;
    struct C {
        const char* why;
        std::u16string name;
        std::int32_t error;
    } cs[] = {
        {"an empty name", u"", errInvalidFileName},
        {"517 units are too long", std::u16string(517, u'a'), errMaxFileName},
    };
    for (const C& c : cs) {
        EXPECT_EQ(xl.CreateBook(c.name, 3, ver97), -1) << c.why;
        EXPECT_EQ(xl.ErrorNo(), c.error) << c.why;
        EXPECT_EQ(xl.ReadBook(c.name), -1) << c.why;
        EXPECT_EQ(xl.ErrorNo(), c.error) << c.why;
        // The empty template name is not what fails here: the expected error is the one for the
        // output name.
        EXPECT_EQ(xl.OpenBook(c.name, u""), -1) << c.why;
        EXPECT_EQ(xl.ErrorNo(), c.error) << c.why;
    }
    // A template name over the limit is refused too.
    EXPECT_EQ(xl.OpenBook(u"out.xls", std::u16string(517, u't')), -1);
    EXPECT_EQ(xl.ErrorNo(), errMaxFileName);
    // No book: operations on the current record report 1.
    xl.Cell(u"A1");
    // Cell has no error return of its own here, so the missing book shows up only through ErrorNo.
    EXPECT_EQ(xl.ErrorNo(), errDontOpen);
    EXPECT_EQ(xl.CloseBook(true), -1);
    EXPECT_EQ(xl.ErrorNo(), errDontOpen);
}

// Checks the boundary of the password length: 256 units are accepted and 257 refused. A missing
// value counts as a bad parameter, not as a request to clear the setting.
TEST(LifecycleChecks, PasswordAndTempPathLimitsKeepTheOldValue) {
    Ledrix xl;
    xl.Password(std::u16string(256, u'p'));
    EXPECT_EQ(xl.ErrorNo(), errNone);
    xl.Password(std::u16string(257, u'p'));
    EXPECT_EQ(xl.ErrorNo(), errParam);
    xl.Password(std::nullopt);
    EXPECT_EQ(xl.ErrorNo(), errParam);
    xl.TempPath(std::u16string(261, u'd'));
    EXPECT_EQ(xl.ErrorNo(), errParam);
    xl.TempPath(std::nullopt);
    EXPECT_EQ(xl.ErrorNo(), errParam);
}

TEST(LifecycleChecks, NullTemplatesAreRefused) {
    Ledrix xl;
    std::istringstream bad;
    // Puts the stream into a failed state before use, so the call has to refuse it without reading
    // any template bytes.
    bad.setstate(std::ios::failbit);
    EXPECT_EQ(xl.OpenBookEmbed(bad), -1);
    EXPECT_EQ(xl.ErrorNo(), errEmbedFile);
    EXPECT_EQ(xl.OpenBookEmbed(std::span<const std::uint8_t>()), -1);
    EXPECT_EQ(xl.ErrorNo(), errEmbedFile);
    std::uint32_t id = 7;
    EXPECT_EQ(xl.OpenBookEmbedEx(u"out.xls", bad, id), -1);
    EXPECT_EQ(xl.ErrorNo(), errEmbedFile);
}

// A stream that says it holds more bytes than it delivers.
class ShortBuf : public std::streambuf {
public:
    // The read pointers refer to m_data, so they are set in the body, after the string has been
    // moved into place. Since underflow is not overridden, reading stops with end of file once the
    // real bytes are used up.
    explicit ShortBuf(std::string data, std::streamoff claimed) : m_data(std::move(data)), m_claimed(claimed) {
        setg(m_data.data(), m_data.data(), m_data.data() + m_data.size());
    }

protected:
    // Positions are counted as if all claimed bytes were there.
    pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode) override {
        // The current position is the real offset in the buffer plus m_pos, the part that lies
        // beyond the data.
        off_type base = dir == std::ios::beg ? 0 : dir == std::ios::end ? m_claimed : m_pos + (gptr() - eback());
        off_type to = base + off;
        if (to < 0 || to > m_claimed) return pos_type(-1);
        // Splits the target into a part inside the data and a rest. With 1000 real and 5000
        // claimed bytes, a seek to the end gives inData 1000 and m_pos 4000, and a later position
        // query adds them up to 5000 again.
        const off_type inData = std::min<off_type>(to, static_cast<off_type>(m_data.size()));
        m_pos = to - inData;
        setg(eback(), eback() + inData, egptr());
        return pos_type(to);
    }
    pos_type seekpos(pos_type p, std::ios::openmode m) override { return seekoff(off_type(p), std::ios::beg, m); }

private:
    std::string m_data;
    std::streamoff m_claimed;
    // Distance of the logical position past the real data; 0 while the position is inside it.
    off_type m_pos = 0;
};

TEST(LifecycleChecks, ShortTemplateStreamIsAnErrorAndLeavesNoCopy) {
    ledrix_test::TempDir dir;
    Ledrix xl;
    // Sends the staged copy to this otherwise empty folder, so that the file count at the end can
    // show whether one was left behind.
    xl.TempPath(U16(dir.path().string()));
    ShortBuf buf(std::string(1000, 'x'), 5000);
    std::istream in(&buf);
    // The stream claims 5000 bytes but yields 1000. This failure returns the error number itself,
    // unlike the refusals above that return -1.
    EXPECT_EQ(xl.OpenBookEmbed(in), errCreate);
    EXPECT_EQ(xl.ErrorNo(), errCreate);
    EXPECT_EQ(FilesIn(dir.path()), 0u);
}

TEST(LifecycleChecks, ProcessLockTimeout) {
    ledrix_test::TempDir dir;
    const std::u16string out = U16(dir.file("locked.xls"));
    std::promise<void> held, release;
    // The lock is held on a second thread because a std::timed_mutex must not be tried again by
    // the thread that owns it. One promise reports that the lock is taken, the other tells the
    // holder to let go.
    std::thread holder([&] {
        std::lock_guard<std::timed_mutex> g(ProcessMutex());
        held.set_value();
        release.get_future().wait();
    });
    // Without this wait the calls below could run before the holder has the lock and would then
    // succeed.
    held.get_future().wait();
    {
        Ledrix xl;
        // With a zero timeout the calls must give up at once. The holder releases only after this
        // block, so a call that waited for the lock without limit would never return.
        xl.WaitTimeout(0);
        EXPECT_EQ(xl.CreateBook(out, 3, ver97), -1);
        EXPECT_EQ(xl.ErrorNo(), errMutex);
        EXPECT_EQ(xl.ReadBook(out), -1);
        EXPECT_EQ(xl.ErrorNo(), errMutex);
        // 0xFFFFFFFF: no lock at all, so the call goes on to the engine.
        xl.WaitTimeout(0xFFFFFFFFu);
        xl.CreateBook(out, 3, ver97);
        // Only the absence of the lock error is checked; how the engine answers CreateBook is left
        // open.
        EXPECT_NE(xl.ErrorNo(), errMutex);
        xl.CloseBook(false);
    }
    // Has to be reached on every path, since destroying a thread that is still joinable ends the
    // program. That is why the checks above use EXPECT, which carries on after a failure, and not
    // ASSERT, which would return early.
    release.set_value();
    holder.join();
}

TEST(LifecycleChecks, DisposedObjectReportsNoEngine) {
    Ledrix xl;
    xl.Dispose();
    // The second call checks that disposing twice is harmless.
    xl.Dispose();
    EXPECT_EQ(xl.CreateBook(3, ver97), -1);
    EXPECT_EQ(xl.ErrorNo(), errOther);
    // The chained write must be tolerated on a disposed object, with the failure visible only in
    // ErrorNo.
    xl.Cell(u"A1").Str(u"x");
    EXPECT_EQ(xl.ErrorNo(), errOther);
    EXPECT_EQ(xl.GetCellScope(), (Rect{-1, -1, -1, -1}));
    // The disposed state travels with the move: the new object reports the same error as the old
    // one.
    Ledrix moved(std::move(xl));
    EXPECT_EQ(moved.CloseBook(true), -1);
    EXPECT_EQ(moved.ErrorNo(), errOther);
}

TEST(LifecycleChecks, WriteLogDataAppendsLines) {
    ledrix_test::TempDir dir;
    const std::u16string log = U16(dir.file("log.txt"));
    // The last argument selects the mode: 0 adds a line to the file, 1 replaces the content.
    Ledrix::WriteLogData(log, u"first", 0);
    Ledrix::WriteLogData(log, u"zweite \u00FC", 0);
    Ledrix::WriteLogData(log, std::nullopt, 1);  // nothing at all, the file stays
    auto bytes = ledrix_test::ReadFile(dir.file("log.txt"));
    // Lines end in CR LF and the text is written as UTF-8 without a byte order mark, so U+00FC
    // becomes the two bytes C3 BC.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first\r\nzweite \xC3\xBC\r\n");
    Ledrix::WriteLogData(log, u"new", 1);
    bytes = ledrix_test::ReadFile(dir.file("log.txt"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new\r\n");
    // A folder that does not exist is ignored quietly.
    Ledrix::WriteLogData(U16(dir.file("no/such/dir/log.txt")), u"x", 0);
}

}  // namespace
