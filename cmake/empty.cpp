// Placeholder translation unit for an engine area that has no sources yet.
namespace LedrixR::detail { }
