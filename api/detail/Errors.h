// Error numbers: the message table and the substitutions of the engine's
// generic failure code.
#pragma once

#include <cstdint>
#include <string_view>

namespace LedrixR {

// The message key of an error number; "errError" for numbers without a key
// of their own; empty for 0.
std::u16string_view ErrorKey(std::int32_t errorNo);
// The English text under a key; empty for an unknown key.
std::u16string_view ErrorText(std::u16string_view key);

// Commands that report the engine's generic failure (-1) as a number of
// their own.
enum class ErrCommand { Plain, Delete, Clear, Insert, Copy, CopySheet, Paste, CreateOpen };

// The number stored for an engine result: its absolute value, after the
// command's substitution (-1 for the edit commands, -10 too for a sheet
// copy, -11 "dual-format file" reported as 9 by create and open).
std::int32_t ErrorFromResult(std::int32_t result, ErrCommand cmd = ErrCommand::Plain);

}  // namespace LedrixR
