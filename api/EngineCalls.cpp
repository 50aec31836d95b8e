// Forwarders from the public class to the engine.  An engine area that is not
// yet part of the build answers kNoEngine here (kNoCompiler for formulas), so
// the public class reports "no engine" instead of failing to link.
#include "api/detail/EngineCalls.h"

namespace LedrixR::eng {

void SetCulture(std::int32_t) {}

std::int32_t CreateVW(const char16_t*, std::int32_t, std::int32_t, std::uint32_t& id) {
    id = 0;
    return kNoEngine;
}
std::int32_t Close(std::uint32_t) { return kNoEngine; }
std::int32_t Cancel(std::uint32_t) { return kNoEngine; }
std::int32_t ReadOpen(const char16_t*, std::uint32_t& id) {
    id = 0;
    return kNoEngine;
}
std::int32_t ReadClose(std::uint32_t) { return kNoEngine; }
std::int32_t Open(const char16_t*, const char16_t*, std::uint32_t& id, const char16_t*, const char16_t*) {
    id = 0;
    return kNoEngine;
}
std::int32_t OpenClose(std::uint32_t, std::int32_t) { return kNoEngine; }
std::int32_t GetVersion(std::uint32_t) { return kNoEngine; }
std::int32_t GetVersionEx(std::uint32_t) { return kNoEngine; }

std::int32_t WriteStr2(std::uint32_t, std::int32_t, std::int32_t, std::int32_t, const char16_t*, std::int32_t) {
    return kNoEngine;
}
std::int32_t WriteInt2(std::uint32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    return kNoEngine;
}
std::int32_t WriteDouble2(std::uint32_t, std::int32_t, std::int32_t, std::int32_t, double, std::int32_t) {
    return kNoEngine;
}
std::int32_t WriteFunc3(std::uint32_t, std::int32_t, std::int32_t, std::int32_t, const char16_t*, std::int32_t,
                        const FuncAnswer*) {
    return kNoCompiler;
}
std::int32_t WriteStr2h(std::uint32_t, std::int32_t, const char16_t*, std::int32_t, std::int32_t, const char16_t*,
                        std::int32_t) {
    return kNoEngine;
}
std::int32_t WriteInt2h(std::uint32_t, std::int32_t, const char16_t*, std::int32_t, std::int32_t, std::int32_t,
                        std::int32_t) {
    return kNoEngine;
}
std::int32_t WriteDouble2h(std::uint32_t, std::int32_t, const char16_t*, std::int32_t, std::int32_t, double,
                           std::int32_t) {
    return kNoEngine;
}
std::int32_t WriteFunc3h(std::uint32_t, std::int32_t, const char16_t*, std::int32_t, std::int32_t, const char16_t*,
                         std::int32_t, const FuncAnswer*) {
    return kNoCompiler;
}
std::int32_t HensuToStr(std::uint32_t, std::int32_t, const char16_t*, const char16_t*) { return kNoEngine; }

std::int32_t GetCellName(std::uint32_t, std::int32_t, const char16_t*, Area&) { return kNoEngine; }
std::int32_t GetHensuPos(std::uint32_t, std::int32_t, const char16_t*, std::int32_t&, std::int32_t&) {
    return kNoEngine;
}
std::int32_t GetLastPos(std::uint32_t, std::int32_t&, std::int32_t&, std::int32_t) { return kNoEngine; }
std::int32_t GetLastX(std::uint32_t, std::int32_t&, std::int32_t) { return kNoEngine; }
std::int32_t GetMergeCount(std::uint32_t, std::int32_t) { return 0; }
std::int32_t GetMergeScope(std::uint32_t, std::int32_t, Area*, std::int32_t) { return kNoEngine; }
std::int32_t GetCellData(std::uint32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t&, double&,
                         std::u16string&, std::int32_t&) {
    return kNoEngine;
}

}  // namespace LedrixR::eng
