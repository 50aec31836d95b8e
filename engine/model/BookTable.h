// The table of open books and the process-wide culture flag.
//
// A book handle is a non-zero 32-bit id handed out by this table, never an
// address: an unknown, closed or forged handle finds nothing.  The table is
// guarded by one mutex; a looked-up book is used outside the lock (callers
// serialize calls on one book; separate books may be used from separate
// threads).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/model/CFCB.h"

namespace LedrixR {

// Registers a book; returns its handle (never 0), or 0 when no id is free
// or memory runs out (the book is then destroyed).
std::uint32_t RegisterBook(std::unique_ptr<CFCB> book) noexcept;
// The book of a handle, or null.
CFCB* LookupBook(std::uint32_t dwID) noexcept;
// Removes the book from the table and hands it back (null when unknown).
std::unique_ptr<CFCB> UnregisterBook(std::uint32_t dwID) noexcept;
// Number of open books (for leak checks in tests).
std::size_t OpenBookCount() noexcept;

// Culture: 0 Japanese user environment, 1 otherwise; 0 until set.  Only 0
// and 1 are stored (anything else is ignored).
void SetCulture(std::int32_t nCulture) noexcept;
std::int32_t GetCulture() noexcept;

}  // namespace LedrixR
