#include "engine/model/BookTable.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace LedrixR {

namespace {

// The open books.  Ids are handed out from a running counter and not reused
// until the counter wraps, so a stale handle of a closed book finds nothing
// rather than a younger book.
struct BookTable {
    std::mutex mtx;
    std::unordered_map<std::uint32_t, std::unique_ptr<CFCB>> books;
    std::uint32_t next = 0x4C580001u;
};

BookTable& Table() {
    static BookTable t;
    return t;
}

std::atomic<std::int32_t> g_nCulture{0};

}  // namespace

std::uint32_t RegisterBook(std::unique_ptr<CFCB> book) noexcept {
    if (!book) return 0;
    BookTable& t = Table();
    try {
        std::lock_guard<std::mutex> lk(t.mtx);
        if (t.books.size() >= 0xFFFFFF00u) return 0;
        std::uint32_t id;
        do {
            id = t.next++;
        } while (id == 0 || t.books.count(id));
        t.books.emplace(id, std::move(book));
        return id;
    } catch (...) {
        return 0;
    }
}

CFCB* LookupBook(std::uint32_t dwID) noexcept {
    if (dwID == 0) return nullptr;
    BookTable& t = Table();
    std::lock_guard<std::mutex> lk(t.mtx);
    auto it = t.books.find(dwID);
    return it == t.books.end() ? nullptr : it->second.get();
}

std::unique_ptr<CFCB> UnregisterBook(std::uint32_t dwID) noexcept {
    if (dwID == 0) return nullptr;
    BookTable& t = Table();
    std::lock_guard<std::mutex> lk(t.mtx);
    auto it = t.books.find(dwID);
    if (it == t.books.end()) return nullptr;
    std::unique_ptr<CFCB> b = std::move(it->second);
    t.books.erase(it);
    return b;
}

std::size_t OpenBookCount() noexcept {
    BookTable& t = Table();
    std::lock_guard<std::mutex> lk(t.mtx);
    return t.books.size();
}

void SetCulture(std::int32_t nCulture) noexcept {
    if (nCulture == 0 || nCulture == 1) g_nCulture.store(nCulture);
}

std::int32_t GetCulture() noexcept { return g_nCulture.load(); }

}  // namespace LedrixR
