// The workbook object: book records, lifecycle over files, streams and byte
// arrays, staging files, the process lock, errors, the cursor.
#include "Ledrix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <map>
#include <mutex>
#include <new>
#include <ostream>

#include "api/detail/EngineCalls.h"
#include "api/detail/Errors.h"
#include "api/detail/ExcelCtrl.h"
#include "api/detail/LedrixState.h"

namespace LedrixR {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Process-wide state
// ---------------------------------------------------------------------------

// The lock that serializes book creation and opening across every object
// and thread of the process (and of no other process).
std::timed_mutex& ProcessMutex() {
    // Built at the first call, which the language makes thread-safe, so objects created during
    // static initialization can use it as well. It is a timed mutex because MutexSet waits for a
    // limited time.
    static std::timed_mutex m;
    return m;
}

namespace {

std::int32_t CultureFromEnvironment() {
    // The first variable that is set and not empty decides, even if a later one differs:
    // LC_ALL=en_US with LANG=ja_JP gives 1. A value that starts with "ja" gives 0, and 1 is also
    // the answer when none is set.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return (v[0] == 'j' && v[1] == 'a') ? 0 : 1;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

fs::path PathOf(std::u16string_view name) { return fs::path(U8(name)); }

void RemoveQuietly(const std::optional<std::u16string>& name) {
    if (!name || name->empty()) return;
    // The error code form does not throw when the file is missing or locked, so cleanup can go on
    // with the next file.
    std::error_code ec;
    fs::remove(PathOf(*name), ec);
}

// A new, empty file with a unique name in the folder (the system temporary
// folder when folder is empty), created exclusively so that nothing already
// there is ever replaced.  nullopt when it could not be made.
std::optional<std::u16string> MakeStagingFile(const std::u16string& folder) {
    std::error_code ec;
    fs::path dir = folder.empty() ? fs::temp_directory_path(ec) : PathOf(folder);
    // With the error code form, a failed lookup of the temporary folder returns an empty path;
    // without this fallback the file would land in the current directory.
    if (dir.empty()) dir = "/tmp";
    std::string tmpl = (dir / "lx-XXXXXX.xls").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // mkstemps replaces the six X characters in place, which is why the name sits in a writable,
    // terminated buffer. The 4 is the length of ".xls", the part after the X characters. The open
    // descriptor is not needed, as later users open the file by name.
    int fd = mkstemps(buf.data(), 4);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    return U16(buf.data());
}

bool WriteAll(const std::u16string& name, const char* data, std::size_t size) {
    std::ofstream f(PathOf(name), std::ios::binary | std::ios::trunc);
    if (!f) return false;
    if (size) f.write(data, static_cast<std::streamsize>(size));
    // Flushed before the state is tested, so that a full disk shows up here and not in the
    // destructor, where nobody would see it.
    f.flush();
    return static_cast<bool>(f);
}

// Reads the stream from its position to its end.  When the stream can tell
// its length, fewer bytes than that is a failure, never a cut template.
bool ReadRest(std::istream& in, std::vector<char>& out) {
    out.clear();
    const std::streampos start = in.tellg();
    std::streamoff expected = -1;
    // A pipe-like stream reports no position. Then expected stays -1 and the loop simply reads
    // until a short chunk, without a length check.
    if (start != std::streampos(-1)) {
        in.seekg(0, std::ios::end);
        const std::streampos end = in.tellg();
        in.seekg(start);
        // Counted from the current position: a stream of 100 bytes that stands at 40 must deliver
        // 60.
        if (end != std::streampos(-1) && in) expected = end - start;
        in.clear(in.rdstate() & ~std::ios::eofbit);
        if (!in) return false;
    }
    char chunk[65536];
    for (;;) {
        in.read(chunk, sizeof chunk);
        const std::streamsize got = in.gcount();
        out.insert(out.end(), chunk, chunk + got);
        if (got < static_cast<std::streamsize>(sizeof chunk)) break;
        // Stops when the length is reached exactly at a chunk border. For 65536 bytes the first
        // read is already complete, and one more would only put the stream into its end-of-file
        // state.
        if (expected >= 0 && static_cast<std::streamoff>(out.size()) >= expected) break;
    }
    // A short last read sets the fail and end bits in the normal case, so only the bad bit counts
    // as an error.
    if (in.bad()) return false;
    if (expected >= 0 && static_cast<std::streamoff>(out.size()) != expected) return false;
    return true;
}

bool CopyFileToStream(const std::u16string& name, std::ostream& out) {
    if (!out) return false;
    std::ifstream f(PathOf(name), std::ios::binary);
    if (!f) return false;
    char chunk[65536];
    for (;;) {
        f.read(chunk, sizeof chunk);
        const std::streamsize got = f.gcount();
        if (got > 0) {
            out.write(chunk, got);
            // Gives up at the first failed write, so a target that is full or closed is not fed
            // the rest of the file.
            if (!out) return false;
        }
        if (got < static_cast<std::streamsize>(sizeof chunk)) break;
    }
    return !f.bad();
}

}  // namespace

// ---------------------------------------------------------------------------
// Book records and the cursor lookups
// ---------------------------------------------------------------------------

void tagBOOKINFO::Clear() { *this = tagBOOKINFO{}; }

std::int32_t BookLookup::GetCellName(std::u16string_view name, CursorArea& area) {
    eng::Area a;
    // The engine needs a terminated text, which a view does not promise, so the name is copied
    // first.
    const std::u16string z(name);
    std::int32_t r = eng::GetCellName(m_id, m_sheet, z.c_str(), a);
    // Copied after a failure as well. StrToPos looks at the area only when the result is 0.
    area = {a.sx, a.sy, a.ex, a.ey};
    return r;
}

std::int32_t BookLookup::GetHensuPos(std::u16string_view name, std::int32_t& x, std::int32_t& y) {
    const std::u16string z(name);
    return eng::GetHensuPos(m_id, m_sheet, z.c_str(), x, y);
}

namespace {

constexpr std::size_t kMaxFileName = 516;
constexpr std::size_t kMaxPassword = 256;
constexpr std::size_t kMaxTempPath = 260;
// A timeout of this many milliseconds or more switches the lock off altogether; it does not mean a
// very long wait.
constexpr std::uint32_t kNoLockTimeout = 0x7FFFFFFF;

// Versions outside the five known ones are not refused but replaced by ver2003.
std::int32_t NormalizeVersion(std::int32_t v) {
    switch (v) {
    case ver95:
    case ver97:
    case ver2000:
    case ver2002:
    case ver2003: return v;
    default: return ver2003;
    }
}

}  // namespace

// The current book starts as the default record, a member of this same object. A State must
// therefore stay at its address; moving a Ledrix moves just the pointer to it.
Ledrix::State::State() : pBookInfo(&workBook) {}

bool Ledrix::State::MutexSet() const {
    // Reports success without taking the lock. MutexReset makes the same test, so dwTimeout must
    // not change between the two calls, or a lock would be left held or released without being
    // owned.
    if (dwTimeout >= kNoLockTimeout) return true;
    return ProcessMutex().try_lock_for(std::chrono::milliseconds(dwTimeout));
}

void Ledrix::State::MutexReset() const {
    if (dwTimeout >= kNoLockTimeout) return;
    ProcessMutex().unlock();
}

// ---------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------

Ledrix::Ledrix() noexcept {
    try {
        auto st = std::make_unique<State>();
        st->nCulture = CultureFromEnvironment();
        eng::SetCulture(st->nCulture);
        // Stored before Initialize runs, because Initialize works on m_state.
        m_state = std::move(st);
        Initialize(true);
    } catch (...) {
        // A constructor that cannot throw leaves an object without state. Its methods test for
        // that and report errOther instead of using a null pointer.
        m_state.reset();
        m_nErrorNo = errMemory1;
    }
}

Ledrix::~Ledrix() { Dispose(); }

// The source is left without state and behaves like an object that was disposed of.
Ledrix::Ledrix(Ledrix&& o) noexcept : m_state(std::move(o.m_state)), m_nErrorNo(o.m_nErrorNo) {}

Ledrix& Ledrix::operator=(Ledrix&& o) noexcept {
    // Without this test, assigning an object to itself would discard its open books in Dispose.
    if (this != &o) {
        Dispose();
        m_state = std::move(o.m_state);
        m_nErrorNo = o.m_nErrorNo;
    }
    return *this;
}

// Closes everything without saving. Because the state is dropped at the end, a second call, or the
// destructor after an explicit call, returns at once.
void Ledrix::Dispose() noexcept {
    if (!m_state) return;
    try {
        // Discard every open book: the default one and those of the Ex
        // forms, which nobody could close any more.
        auto discard = [](tagBOOKINFO& b) {
            if (b.dwID != 0) {
                // Each mode has its own engine call to let go of a book: Cancel for a created one,
                // ReadClose for a read one, and OpenClose with 0, which means do not save, for
                // templates and updates.
                switch (b.nOpenMode) {
                case omCreate: eng::Cancel(b.dwID); break;
                case omRead: eng::ReadClose(b.dwID); break;
                default: eng::OpenClose(b.dwID, 0); break;
                }
                // bStream marks a file that was staged here and belongs to this object. A file
                // named by the caller is left alone.
                if (b.bStream == 1) RemoveQuietly(b.szFileName);
            }
            RemoveQuietly(b.szTempTemplate);
            b.Clear();
        };
        discard(m_state->workBook);
        for (auto& [id, rec] : m_state->exBooks) discard(*rec);
        m_state->exBooks.clear();
    } catch (...) {
    }
    m_state.reset();
}

// Puts the cursor and the default font back to their start values and needs a valid m_state. With
// clearError it also wipes the error number, so code that reports an error must call it first and
// set the number afterwards.
void Ledrix::Initialize(bool clearError) {
    State& st = *m_state;
    st.bridge.SetPos(0, 0, 0, 0);
    st.strCell = st.bridge.szCell;
    st.strDefFont = st.nCulture == 0 ? u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF" : u"Arial";
    st.dblDefFont = 11.0;
    // DoClose passes false, since it has just stored the outcome of the close.
    if (clearError) m_nErrorNo = 0;
}

void Ledrix::SetError(std::int32_t errorNo) noexcept { m_nErrorNo = ErrorFromResult(errorNo); }

// Sets the error number as well, so callers simply return when it is false: 50 without state, 1
// when the current record holds no open book. It leaves an older error number in place on success.
bool Ledrix::IsValid() {
    if (!m_state) {
        m_nErrorNo = errOther;
        return false;
    }
    if (m_state->pBookInfo->dwID == 0) {
        m_nErrorNo = errDontOpen;
        return false;
    }
    return true;
}

bool Ledrix::IsReadMode() const { return m_state && m_state->pBookInfo->nOpenMode == omRead; }

// ---------------------------------------------------------------------------
// Create, read, open
// ---------------------------------------------------------------------------

// Chooses the record a create or open works on: the default one (refused
// with 305 while it holds a book) or a new Ex record.
tagBOOKINFO* Ledrix::TakeRecord(std::uint32_t* exId) {
    State& st = *m_state;
    if (!exId) {
        // dwID is what tells an open record from a free one. A record left over from a failed open
        // has 0 here and is cleared and used again.
        if (st.workBook.dwID != 0) {
            m_nErrorNo = errDoubleOpen;
            return nullptr;
        }
        st.workBook.Clear();
        return &st.workBook;
    }
    *exId = 0;
    // The map owns the record through a pointer, so its address stays the same while other books
    // come and go. It stays registered even if the open fails later, until CloseBookEx or Dispose
    // removes it.
    auto rec = std::make_unique<tagBOOKINFO>();
    tagBOOKINFO* p = rec.get();
    // Ids count up; after a wrap-around an id still in use is skipped.
    std::uint32_t id = st.nextExId++;
    while (id == 0 || st.exBooks.count(id)) id = st.nextExId++;
    st.exBooks[id] = std::move(rec);
    *exId = id;
    return p;
}

// Accepts 1 to 516 UTF-16 units and looks at the length alone, not at whether the path exists.
std::int32_t Ledrix::CheckFileName(std::u16string_view name) {
    if (name.empty()) {
        m_nErrorNo = errInvalidFileName;
        return -1;
    }
    if (name.size() > kMaxFileName) {
        m_nErrorNo = errMaxFileName;
        return -1;
    }
    return 0;
}

// Creates a book in the default record, or in a new one when exId is given. Without a file name
// the book goes to a staging file that CloseBook can copy into a stream.
std::int32_t Ledrix::DoCreate(std::optional<std::u16string_view> fileName, std::int32_t sheetmax,
                              std::int32_t version, std::uint32_t* exId) {
    if (!m_state) {
        m_nErrorNo = errOther;
        return -1;
    }
    tagBOOKINFO* rec = TakeRecord(exId);
    if (!rec) return -1;
    State& st = *m_state;
    // Runs after TakeRecord, so a refusal with errDoubleOpen keeps its error number and the cursor
    // of the open book is not reset.
    Initialize(true);
    std::u16string name;
    const bool stream = !fileName;
    if (stream) {
        auto staged = MakeStagingFile(st.strTempPath);
        if (!staged) {
            m_nErrorNo = errTempCreate;
            st.pBookInfo = rec;
            return -1;
        }
        name = *staged;
    } else {
        name.assign(*fileName);
    }
    if (std::int32_t r = CheckFileName(name); r != 0) {
        // Made current on the failure paths too. Later calls then find a record with dwID 0 and
        // report that no workbook is open, instead of working on the book selected before.
        st.pBookInfo = rec;
        return r;
    }
    // A count of zero or less means the default of three sheets.
    if (sheetmax <= 0) sheetmax = 3;
    version = NormalizeVersion(version);
    rec->szFileName = name;
    if (!st.MutexSet()) {
        m_nErrorNo = errMutex;
        if (stream) RemoveQuietly(rec->szFileName);
        st.pBookInfo = rec;
        return -1;
    }
    std::uint32_t id = 0;
    std::int32_t r = eng::CreateVW(rec->szFileName->c_str(), sheetmax, version, id);
    // Released right after the engine call, as the lock covers the creation and not the
    // bookkeeping that follows.
    st.MutexReset();
    rec->nResult = r;
    if (r < 0) {
        // Only the error number is translated here: for -11 the caller still gets -11, with error
        // number 9.
        m_nErrorNo = ErrorFromResult(r, ErrCommand::CreateOpen);
        rec->dwID = 0;
        // Nobody can reach a staging file of a failed create: remove it.
        if (stream) RemoveQuietly(rec->szFileName);
    } else {
        rec->dwID = id;
        rec->nOpenMode = omCreate;
    }
    st.pBookInfo = rec;
    if (stream) rec->bStream = 1;
    return r;
}

std::int32_t Ledrix::DoRead(std::u16string_view fileName, std::uint32_t* exId) {
    if (!m_state) {
        m_nErrorNo = errOther;
        return -1;
    }
    tagBOOKINFO* rec = TakeRecord(exId);
    if (!rec) return -1;
    State& st = *m_state;
    Initialize(true);
    // Set before the name is checked, so a bad name also leaves the new, empty record current.
    st.pBookInfo = rec;
    if (std::int32_t r = CheckFileName(fileName); r != 0) return r;
    rec->szFileName = std::u16string(fileName);
    if (!st.MutexSet()) {
        m_nErrorNo = errMutex;
        return -1;
    }
    std::uint32_t id = 0;
    std::int32_t r = eng::ReadOpen(rec->szFileName->c_str(), id);
    st.MutexReset();
    // Changed before it is stored, so the returned value, nResult and the error number all agree
    // on 9.
    if (r == -11) r = -9;
    rec->nResult = r;
    if (r < 0) {
        m_nErrorNo = ErrorFromResult(r);
        rec->dwID = 0;
    } else {
        rec->dwID = id;
        rec->nOpenMode = omRead;
    }
    return r;
}

// Opens a template (mode 4) or a file for update (mode 3) into rec.
// embedded: the template is our own temporary copy, removed at close.
std::int32_t Ledrix::DoOpen(tagBOOKINFO* rec, std::u16string_view fileName, std::u16string_view tpl,
                            bool embedded, std::optional<std::u16string_view> password) {
    // The caller has already taken the record. Both branches take the lock just around the engine
    // call and set nOpenMode on success alone, as the mode decides later how the book is closed.
    State& st = *m_state;
    Initialize(true);
    st.pBookInfo = rec;
    if (fileName.empty()) {
        m_nErrorNo = errInvalidFileName;
        return -1;
    }
    if (fileName.size() > kMaxFileName || tpl.size() > kMaxFileName) {
        m_nErrorNo = errMaxFileName;
        return -1;
    }
    rec->szFileName = std::u16string(fileName);
    const std::u16string pw = password ? std::u16string(*password) : std::u16string();
    // A null pointer says that no password was given, while an explicit empty password is passed
    // on as an empty text. The local string pw must live until the engine call returns.
    const char16_t* pwArg = password ? pw.c_str() : nullptr;
    std::int32_t r;
    std::uint32_t id = 0;
    if (!tpl.empty()) {
        if (!st.MutexSet()) {
            m_nErrorNo = errMutex;
            return -1;
        }
        // Noted before the open, so that closing or disposing can find the temporary copy.
        // EmbedCommon takes the name out again if the open fails.
        if (embedded) rec->szTempTemplate = std::u16string(tpl);
        const std::u16string t(tpl);
        r = eng::Open(t.c_str(), rec->szFileName->c_str(), id, pwArg, nullptr);
        st.MutexReset();
        if (r >= 0) rec->nOpenMode = omTemplate;
    } else {
        if (!st.MutexSet()) {
            m_nErrorNo = errMutex;
            return -1;
        }
        // Without a temporary path the engine gets null and not an empty folder name.
        const char16_t* folder = st.strTempPath.empty() ? nullptr : st.strTempPath.c_str();
        r = eng::Open(rec->szFileName->c_str(), nullptr, id, pwArg, folder);
        st.MutexReset();
        if (r >= 0) rec->nOpenMode = omUpdate;
    }
    if (r == -11) r = -9;
    if (r < 0) {
        m_nErrorNo = ErrorFromResult(r);
        rec->dwID = 0;
    } else {
        rec->dwID = id;
    }
    rec->nResult = r;
    return r;
}

std::optional<std::u16string_view> Ledrix::DefaultPassword() const {
    // An empty stored password counts as none. The view points into strPassword, so it holds until
    // the next call of Password, and m_state must exist.
    if (m_state->strPassword.empty()) return std::nullopt;
    return std::u16string_view(m_state->strPassword);
}

std::int32_t Ledrix::OpenCommon(std::optional<std::u16string_view> fileName, std::u16string_view tpl,
                                std::optional<std::u16string_view> password, std::uint32_t* exId) {
    if (!m_state) {
        m_nErrorNo = errOther;
        return -1;
    }
    tagBOOKINFO* rec = TakeRecord(exId);
    if (!rec) return -1;
    if (fileName) return DoOpen(rec, *fileName, tpl, false, password);
    auto staged = MakeStagingFile(m_state->strTempPath);
    if (!staged) {
        // Comes before the error number is set, because it clears that number.
        Initialize(true);
        m_state->pBookInfo = rec;
        m_nErrorNo = errTempCreate;
        return -1;
    }
    std::int32_t r = DoOpen(rec, *staged, tpl, false, password);
    // Marks the output as a staging file, so closing with a stream copies it there and Dispose
    // deletes it.
    rec->bStream = 1;
    // Tests the handle and not r, so it covers each way in which DoOpen can end without an open
    // book.
    if (rec->dwID == 0) RemoveQuietly(std::u16string(*staged));
    return r;
}

// Works with two files: a temporary copy of the template bytes, and the output, which is either
// the caller's file or another staging file. The copy is removed at close and the output is not,
// unless it was staged.
std::int32_t Ledrix::EmbedCommon(std::optional<std::u16string_view> fileName, const char* data, std::size_t size,
                                 bool isNull, std::uint32_t* exId) {
    if (!m_state) {
        m_nErrorNo = errOther;
        return -1;
    }
    // Tested ahead of the missing data, so a call that has both problems reports 305 and not 403,
    // and nothing is written to disk.
    if (!exId && m_state->workBook.dwID != 0) {
        m_nErrorNo = errDoubleOpen;
        return -1;
    }
    // A null source is an error of its own. A source that exists but holds no bytes goes on and is
    // staged as an empty file.
    if (isNull) {
        m_nErrorNo = errEmbedFile;
        return -1;
    }
    tagBOOKINFO* rec = TakeRecord(exId);
    if (!rec) return -1;
    State& st = *m_state;
    auto copy = MakeStagingFile(st.strTempPath);
    if (!copy || !WriteAll(*copy, data, size)) {
        if (copy) RemoveQuietly(copy);
        Initialize(true);
        st.pBookInfo = rec;
        m_nErrorNo = errCreate;
        // This path returns the error number 300 itself, where the others return -1 or the
        // engine's result.
        return errCreate;
    }
    std::int32_t r;
    if (fileName) {
        r = DoOpen(rec, *fileName, *copy, true, DefaultPassword());
    } else {
        auto out = MakeStagingFile(st.strTempPath);
        if (!out) {
            RemoveQuietly(copy);
            Initialize(true);
            st.pBookInfo = rec;
            m_nErrorNo = errTempCreate;
            return -1;
        }
        r = DoOpen(rec, *out, *copy, true, DefaultPassword());
        rec->bStream = 1;
        if (rec->dwID == 0) RemoveQuietly(out);
    }
    // A failed open leaves nobody to remove the template copy at close.
    if (rec->dwID == 0) {
        RemoveQuietly(copy);
        // The copy is gone, so its name is dropped from the record and a later close does not try
        // to remove it again.
        rec->szTempTemplate.reset();
    }
    return r;
}

std::int32_t Ledrix::EmbedStream(std::optional<std::u16string_view> fileName, std::istream& stream,
                                 std::uint32_t* exId) {
    if (!m_state) {
        m_nErrorNo = errOther;
        return -1;
    }
    // Checked before the first read, so a refused call leaves the caller's stream where it was.
    if (!exId && m_state->workBook.dwID != 0) {
        m_nErrorNo = errDoubleOpen;
        return -1;
    }
    // A stream that has already failed is treated like a missing one and gives errEmbedFile.
    if (stream.fail()) return EmbedCommon(fileName, nullptr, 0, true, exId);
    std::vector<char> bytes;
    if (!ReadRest(stream, bytes)) {
        // A template we could not read whole is not staged at all.
        tagBOOKINFO* rec = TakeRecord(exId);
        if (!rec) return -1;
        Initialize(true);
        m_state->pBookInfo = rec;
        m_nErrorNo = errCreate;
        return errCreate;
    }
    return EmbedCommon(fileName, bytes.data(), bytes.size(), false, exId);
}

std::int32_t Ledrix::CreateBook(std::int32_t sheetmax, std::int32_t version) noexcept {
    return Guard<std::int32_t>(-1, [&] { return DoCreate(std::nullopt, sheetmax, version, nullptr); });
}
std::int32_t Ledrix::CreateBook(std::u16string_view f, std::int32_t sheetmax, std::int32_t version) noexcept {
    return Guard<std::int32_t>(-1, [&] { return DoCreate(f, sheetmax, version, nullptr); });
}
std::int32_t Ledrix::ReadBook(std::u16string_view f) noexcept {
    return Guard<std::int32_t>(-1, [&] { return DoRead(f, nullptr); });
}
std::int32_t Ledrix::OpenBook(std::u16string_view overlay) noexcept {
    return Guard<std::int32_t>(-1, [&] {
        // DefaultPassword needs the state, so without one the call goes in with empty arguments,
        // and OpenCommon reports errOther before it looks at them.
        return m_state ? OpenCommon(std::nullopt, overlay, DefaultPassword(), nullptr) : OpenCommon({}, {}, {}, nullptr);
    });
}
std::int32_t Ledrix::OpenBook(std::u16string_view f, std::u16string_view overlay) noexcept {
    return Guard<std::int32_t>(-1, [&] {
        return m_state ? OpenCommon(f, overlay, DefaultPassword(), nullptr) : OpenCommon({}, {}, {}, nullptr);
    });
}
std::int32_t Ledrix::OpenBook(std::u16string_view f, std::u16string_view overlay,
                              std::optional<std::u16string_view> pw) noexcept {
    // The password is used as given: nullopt means none here, even if a default was stored with
    // Password.
    return Guard<std::int32_t>(-1, [&] { return OpenCommon(f, overlay, pw, nullptr); });
}
std::int32_t Ledrix::OpenBookEmbed(std::istream& s) noexcept {
    return Guard<std::int32_t>(-1, [&] { return EmbedStream(std::nullopt, s, nullptr); });
}
std::int32_t Ledrix::OpenBookEmbed(std::span<const std::uint8_t> b) noexcept {
    return Guard<std::int32_t>(-1, [&] {
        // A null data pointer, as a default span has, counts as no template at all.
        return EmbedCommon(std::nullopt, reinterpret_cast<const char*>(b.data()), b.size(), b.data() == nullptr,
                           nullptr);
    });
}
std::int32_t Ledrix::OpenBookEmbed(std::u16string_view f, std::istream& s) noexcept {
    return Guard<std::int32_t>(-1, [&] { return EmbedStream(f, s, nullptr); });
}
std::int32_t Ledrix::OpenBookEmbed(std::u16string_view f, std::span<const std::uint8_t> b) noexcept {
    return Guard<std::int32_t>(-1, [&] {
        return EmbedCommon(f, reinterpret_cast<const char*>(b.data()), b.size(), b.data() == nullptr, nullptr);
    });
}

std::int32_t Ledrix::CreateBookEx(std::int32_t sheetmax, std::int32_t version, std::uint32_t& id) noexcept {
    // Set before any work starts, so the caller never sees a stale id when the call is refused.
    id = 0;
    return Guard<std::int32_t>(-1, [&] { return DoCreate(std::nullopt, sheetmax, version, &id); });
}
std::int32_t Ledrix::CreateBookEx(std::u16string_view f, std::int32_t sheetmax, std::int32_t version,
                                  std::uint32_t& id) noexcept {
    id = 0;
    return Guard<std::int32_t>(-1, [&] { return DoCreate(f, sheetmax, version, &id); });
}
std::int32_t Ledrix::ReadBookEx(std::u16string_view f, std::uint32_t& id) noexcept {
    id = 0;
    return Guard<std::int32_t>(-1, [&] { return DoRead(f, &id); });
}
std::int32_t Ledrix::OpenBookEx(std::u16string_view overlay, std::uint32_t& id) noexcept {
    id = 0;
    return Guard<std::int32_t>(-1, [&] {
        return m_state ? OpenCommon(std::nullopt, overlay, DefaultPassword(), &id) : OpenCommon({}, {}, {}, &id);
    });
}
std::int32_t Ledrix::OpenBookEx(std::u16string_view f, std::u16string_view overlay, std::uint32_t& id) noexcept {
    id = 0;
    return Guard<std::int32_t>(-1, [&] {
        return m_state ? OpenCommon(f, overlay, DefaultPassword(), &id) : OpenCommon({}, {}, {}, &id);
    });
}
std::int32_t Ledrix::OpenBookEx(std::u16string_view f, std::u16string_view overlay,
                                std::optional<std::u16string_view> pw, std::uint32_t& id) noexcept {
    id = 0;
    return Guard<std::int32_t>(-1, [&] { return OpenCommon(f, overlay, pw, &id); });
}
std::int32_t Ledrix::OpenBookEmbedEx(std::istream& s, std::uint32_t& id) noexcept {
    id = 0;
    return Guard<std::int32_t>(-1, [&] { return EmbedStream(std::nullopt, s, &id); });
}
std::int32_t Ledrix::OpenBookEmbedEx(std::span<const std::uint8_t> b, std::uint32_t& id) noexcept {
    id = 0;
    return Guard<std::int32_t>(-1, [&] {
        return EmbedCommon(std::nullopt, reinterpret_cast<const char*>(b.data()), b.size(), b.data() == nullptr, &id);
    });
}
std::int32_t Ledrix::OpenBookEmbedEx(std::u16string_view f, std::istream& s, std::uint32_t& id) noexcept {
    id = 0;
    return Guard<std::int32_t>(-1, [&] { return EmbedStream(f, s, &id); });
}
std::int32_t Ledrix::OpenBookEmbedEx(std::u16string_view f, std::span<const std::uint8_t> b,
                                     std::uint32_t& id) noexcept {
    id = 0;
    return Guard<std::int32_t>(-1, [&] {
        return EmbedCommon(f, reinterpret_cast<const char*>(b.data()), b.size(), b.data() == nullptr, &id);
    });
}

// ---------------------------------------------------------------------------
// Close
// ---------------------------------------------------------------------------

std::int32_t Ledrix::DoClose(tagBOOKINFO& rec, bool mode, std::ostream* stream) {
    if (!m_state) {
        m_nErrorNo = errOther;
        return -1;
    }
    if (rec.dwID == 0) {
        m_nErrorNo = errDontOpen;
        return -1;
    }
    std::int32_t r;
    switch (rec.nOpenMode) {
    // mode true keeps the new book and false throws it away. A book opened for reading has nothing
    // to save and ignores mode.
    case omCreate: r = mode ? eng::Close(rec.dwID) : eng::Cancel(rec.dwID); break;
    case omRead: r = eng::ReadClose(rec.dwID); break;
    default: r = eng::OpenClose(rec.dwID, mode ? 1 : 0); break;
    }
    // Cleared whatever the engine answered, so the handle is not closed twice. A failed close can
    // therefore not be repeated.
    rec.dwID = 0;
    // Comes after the engine close, because the file is read back from disk and must be complete
    // by then.
    if (stream && rec.bStream == 1) {
        const bool copied = rec.szFileName && CopyFileToStream(*rec.szFileName, *stream);
        // The staging file has served its purpose either way.
        RemoveQuietly(rec.szFileName);
        if (!copied) {
            RemoveQuietly(rec.szTempTemplate);
            // Replaces the outcome of the close itself. Initialize is then called with false, so
            // the number survives.
            m_nErrorNo = errStream;
            Initialize(false);
            return -1;
        }
    }
    RemoveQuietly(rec.szTempTemplate);
    // A result of 0 also resets the error number, so an older error does not outlive a good close.
    m_nErrorNo = ErrorFromResult(r);
    Initialize(false);
    return r;
}

std::int32_t Ledrix::CloseBook(bool mode) noexcept {
    return Guard<std::int32_t>(-1, [&] {
        if (!m_state) {
            m_nErrorNo = errOther;
            return -1;
        }
        // Works on the default record whatever SelectBook chose; Ex books are closed through
        // CloseBookEx.
        std::int32_t r = DoClose(m_state->workBook, mode, nullptr);
        m_state->workBook.Clear();
        return r;
    });
}

std::int32_t Ledrix::CloseBook(bool mode, std::ostream& stream) noexcept {
    return Guard<std::int32_t>(-1, [&] {
        if (!m_state) {
            m_nErrorNo = errOther;
            return -1;
        }
        std::int32_t r = DoClose(m_state->workBook, mode, &stream);
        m_state->workBook.Clear();
        return r;
    });
}

std::int32_t Ledrix::CloseEx(bool mode, std::uint32_t id, std::ostream* stream) {
    if (!m_state) {
        m_nErrorNo = errOther;
        return -1;
    }
    auto it = m_state->exBooks.find(id);
    // 0 stands for the default book in SelectBook and is never handed out as an Ex id.
    if (id == 0 || it == m_state->exBooks.end()) {
        m_nErrorNo = errParam;
        return -1;
    }
    std::int32_t r = DoClose(*it->second, mode, stream);
    // The record is freed a few lines on, so a current pointer to it has to go back to the default
    // book first.
    if (m_state->pBookInfo == it->second.get()) m_state->pBookInfo = &m_state->workBook;
    // DoClose returns early for a record that holds no open book, before it reaches its own
    // cleanup. In the other cases the file is already gone and the removal does nothing.
    RemoveQuietly(it->second->szTempTemplate);
    // Erased even when the close failed, so the id is invalid after this call in any case.
    m_state->exBooks.erase(it);
    return r;
}

std::int32_t Ledrix::CloseBookEx(bool mode, std::uint32_t id) noexcept {
    return Guard<std::int32_t>(-1, [&] { return CloseEx(mode, id, nullptr); });
}
std::int32_t Ledrix::CloseBookEx(bool mode, std::uint32_t id, std::ostream& stream) noexcept {
    return Guard<std::int32_t>(-1, [&] { return CloseEx(mode, id, &stream); });
}

std::int32_t Ledrix::SelectBook(std::uint32_t id) noexcept {
    if (!m_state) {
        m_nErrorNo = errOther;
        return -1;
    }
    // Selecting does not check that the book is open. A record whose open failed can be chosen,
    // and the next call then reports errDontOpen.
    if (id == 0) {
        m_state->pBookInfo = &m_state->workBook;
        return 0;
    }
    auto it = m_state->exBooks.find(id);
    if (it == m_state->exBooks.end()) {
        m_nErrorNo = errParam;
        return -1;
    }
    m_state->pBookInfo = it->second.get();
    return 0;
}

// ---------------------------------------------------------------------------
// Settings and book queries
// ---------------------------------------------------------------------------

void Ledrix::WaitTimeout(std::uint32_t ms) noexcept {
    if (m_state) m_state->dwTimeout = ms;
}

void Ledrix::TempPath(std::optional<std::u16string_view> path) noexcept {
    Guard<int>(0, [&] {
        if (!m_state) {
            m_nErrorNo = errOther;
        } else if (!path || path->size() > kMaxTempPath) {
            m_nErrorNo = errParam;
        } else {
            m_state->strTempPath.assign(*path);
        }
        return 0;
    });
}

void Ledrix::Password(std::optional<std::u16string_view> password) noexcept {
    Guard<int>(0, [&] {
        if (!m_state) {
            m_nErrorNo = errOther;
        } else if (!password || password->size() > kMaxPassword) {
            m_nErrorNo = errParam;
        } else {
            m_state->strPassword.assign(*password);
        }
        return 0;
    });
}

void Ledrix::LogFilePath(std::u16string_view path) noexcept {
    Guard<int>(0, [&] {
        if (m_state) m_state->strLogFilePath.assign(path);
        return 0;
    });
}

bool Ledrix::IsStream() const noexcept { return m_state && m_state->pBookInfo->bStream == 1; }

std::u16string Ledrix::GetFileName() const noexcept {
    try {
        // For a book made without a file name this is the name of the staging file. Copying can
        // throw, and the answer is then an empty text.
        if (m_state && m_state->pBookInfo->szFileName) return *m_state->pBookInfo->szFileName;
    } catch (...) {
    }
    return {};
}

std::int32_t Ledrix::GetOpenMode() const noexcept { return m_state ? m_state->pBookInfo->nOpenMode : -1; }

std::int32_t Ledrix::GetVersion(std::int32_t& nVersion) noexcept {
    if (!IsValid()) return -1;
    std::int32_t r = eng::GetVersion(m_state->pBookInfo->dwID);
    // The version comes back through nVersion, which stays unchanged on failure; the method itself
    // returns 0 on success.
    if (r < 0) {
        m_nErrorNo = ErrorFromResult(r);
        return r;
    }
    nVersion = r;
    return 0;
}

std::int32_t Ledrix::GetVersionExA(std::int32_t& nVersion) noexcept {
    if (!IsValid()) return -1;
    std::int32_t r = eng::GetVersionEx(m_state->pBookInfo->dwID);
    // -1 is passed on as a version value and not reported as an error.
    if (r < -1) {
        m_nErrorNo = ErrorFromResult(r);
        return r;
    }
    nVersion = r;
    return 0;
}

void Ledrix::WriteLogData(std::optional<std::u16string_view> logFilePath, std::optional<std::u16string_view> message,
                          std::int32_t overWrite) noexcept {
    try {
        if (!logFilePath || !message) return;
        const fs::path p = PathOf(*logFilePath);
        std::error_code ec;
        // The file is opened for appending below, so overwriting is done by deleting it first.
        // Each message is written as UTF-8 with CR LF at its end, and failures are silent.
        if (overWrite == 1) fs::remove(p, ec);
        std::ofstream f(p, std::ios::binary | std::ios::app);
        if (!f) return;
        const std::string text = U8(*message) + "\r\n";
        f.write(text.data(), static_cast<std::streamsize>(text.size()));
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

std::optional<std::u16string> Ledrix::MessageOf(std::int32_t errorNo) noexcept {
    try {
        // No error gives no message at all, which differs from an empty one. An unknown number
        // gets the general text through ErrorKey.
        if (errorNo == 0) return std::nullopt;
        return std::u16string(ErrorText(ErrorKey(errorNo)));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::u16string> Ledrix::ErrorMessage() const noexcept { return MessageOf(m_nErrorNo); }

// ---------------------------------------------------------------------------
// Cursor
// ---------------------------------------------------------------------------

Ledrix& Ledrix::Cell(std::u16string_view cell) noexcept { return Cell(cell, 0, 0); }

Ledrix& Ledrix::Cell(std::u16string_view cell, std::int32_t cx, std::int32_t cy) noexcept {
    Guard<int>(0, [&] {
        if (!IsValid()) return 0;
        if (cell.empty()) {
            m_nErrorNo = errParam;
            return 0;
        }
        // Built in a separate object, so a text that is refused leaves the current cursor as it
        // was.
        CExcelCtrl probe;
        probe.SetCell(cell, cx, cy);
        // The cursor text is kept at most kMaxCell units long; a longer one
        // is refused whole rather than cut into a different address.
        if (probe.szCell.size() > CExcelCtrl::kMaxCell) {
            m_nErrorNo = errParam;
            return 0;
        }
        m_state->bridge.szCell = std::move(probe.szCell);
        // The cursor is held twice, in the bridge and in strCell, and the reading methods use
        // strCell. Each setter has to update both.
        m_state->strCell = m_state->bridge.szCell;
        return 0;
    });
    return *this;
}

Ledrix& Ledrix::CellOff(std::u16string_view cell, std::int32_t cx, std::int32_t cy) noexcept {
    return Cell(cell, cx, cy);
}

Ledrix& Ledrix::Pos(std::int32_t sx, std::int32_t sy) noexcept {
    Guard<int>(0, [&] {
        if (!IsValid()) return 0;
        // The two -1 values ask for a single cell without an end corner.
        m_state->bridge.SetPos(sx, sy, -1, -1);
        m_state->strCell = m_state->bridge.szCell;
        return 0;
    });
    return *this;
}

Ledrix& Ledrix::Pos(std::int32_t sx, std::int32_t sy, std::int32_t ex, std::int32_t ey) noexcept {
    Guard<int>(0, [&] {
        if (!IsValid()) return 0;
        // The four-number form always names a range, "A1:A1" included; an
        // end of -1 is written as that range's own start.
        m_state->bridge.SetPos(sx, sy, ex == -1 ? sx : ex, ey == -1 ? sy : ey);
        m_state->strCell = m_state->bridge.szCell;
        return 0;
    });
    return *this;
}

Ledrix& Ledrix::PosOff(std::int32_t sx, std::int32_t sy, std::int32_t ex, std::int32_t ey) noexcept {
    return Pos(sx, sy, ex, ey);
}

std::u16string Ledrix::CellText() const noexcept {
    try {
        return m_state ? m_state->strCell : std::u16string();
    } catch (...) {
        return {};
    }
}

void Ledrix::GetCurrentPos(std::int32_t& px, std::int32_t& py) noexcept {
    // Set first, so each way out without a result leaves -1 in both.
    px = py = -1;
    Guard<int>(0, [&] {
        if (!IsValid()) return 0;
        const tagBOOKINFO& b = *m_state->pBookInfo;
        // Names and variables are looked up in the current book, on the sheet selected there.
        BookLookup lookup(b.dwID, b.nSheetNo);
        std::int32_t x = -1, y = -1;
        // Goes through local variables because the helper may write a half-resolved position
        // before it returns false. A cursor that does not resolve does not set an error number.
        if (CExcelCtrl::GetCurrentPos(&lookup, m_state->strCell, m_state->bridge.szKeyWord, x, y)) {
            px = x;
            py = y;
        }
        return 0;
    });
}

Size Ledrix::GetCellPos(std::u16string_view cell) noexcept {
    return Guard<Size>(Size{-1, -1}, [&] {
        if (!m_state) return Size{-1, -1};
        // Without a lookup this is pure text work and needs no open book. Names and template
        // variables both come back as -1, -1.
        CursorItem item = CExcelCtrl::StrToPos(nullptr, cell, 0, m_state->bridge.szKeyWord, false);
        return Size{item.area.sx, item.area.sy};
    });
}

Rect Ledrix::GetCellScope() noexcept {
    return Guard<Rect>(Rect{-1, -1, -1, -1}, [&] {
        if (!m_state) return Rect{-1, -1, -1, -1};
        CursorItem item = CExcelCtrl::StrToPos(nullptr, m_state->strCell, 0, m_state->bridge.szKeyWord, false);
        return Rect{item.area.sx, item.area.sy, item.area.ex, item.area.ey};
    });
}

void Ledrix::GetCellScope2(Rect& area) noexcept {
    area = Rect{-1, -1, -1, -1};
    Guard<int>(0, [&] {
        if (!m_state) return 0;
        CursorItem item = CExcelCtrl::StrToPos(nullptr, m_state->strCell, 0, m_state->bridge.szKeyWord, false);
        CursorArea a = item.area;
        // Names and variables need the engine, so this step requires an open book, unlike the
        // parsing above it. It yields one cell, the top left one, and the two lines below then
        // make the end equal to the start.
        if (a.sx == -1 || a.sy == -1) GetCurrentPos(a.sx, a.sy);
        if (a.ex == -1) a.ex = a.sx;
        if (a.ey == -1) a.ey = a.sy;
        area = Rect{a.sx, a.sy, a.ex, a.ey};
        return 0;
    });
}

Size Ledrix::LastPos(std::int32_t pt, std::int32_t dataOnly) {
    Size s;
    if (!IsValid()) return s;
    const std::uint32_t id = m_state->pBookInfo->dwID;
    std::int32_t x = 0, y = 0;
    if (eng::GetLastPos(id, x, y, dataOnly) >= 0) {
        s = Size{x, y};
        // ptAll takes the width from a query of its own, GetLastX; other values keep the column
        // that came with the last position. If that second query fails, the first column stays.
        if (pt == ptAll) {
            std::int32_t wx = 0;
            if (eng::GetLastX(id, wx, dataOnly) >= 0) s.width = wx;
        }
    }
    return s;
}

Size Ledrix::MaxData(std::int32_t pt) noexcept {
    // 1 asks for cells with data; MaxArea passes 0 for the same query without that limit.
    return Guard<Size>(Size{}, [&] { return LastPos(pt, 1); });
}

Size Ledrix::MaxArea(std::int32_t pt) noexcept {
    return Guard<Size>(Size{}, [&] { return LastPos(pt, 0); });
}

Point Ledrix::GetMergeTop(std::int32_t x, std::int32_t y) noexcept {
    return Guard<Point>(Point{x, y}, [&] {
        if (!IsValid()) return Point{x, y};
        const tagBOOKINFO& b = *m_state->pBookInfo;
        const std::int32_t n = eng::GetMergeCount(b.dwID, b.nSheetNo);
        // No merged areas, or a failed count, gives back the cell that was asked for. The same
        // holds for each failure below, so the caller always gets a usable position.
        if (n <= 0) return Point{x, y};
        std::vector<eng::Area> areas(static_cast<std::size_t>(n));
        if (eng::GetMergeScope(b.dwID, b.nSheetNo, areas.data(), n) < 0) return Point{x, y};
        // The cell is treated as an area of one: with a merge from (1, 1) to (3, 2), the cell (2,
        // 2) gives (1, 1). The first area that matches wins.
        const CursorArea cell{x, y, x, y};
        for (const auto& a : areas)
            if (CExcelCtrl::IntersectRect(cell, CursorArea{a.sx, a.sy, a.ex, a.ey})) return Point{a.sx, a.sy};
        return Point{x, y};
    });
}

}  // namespace LedrixR
