// The operating-system version, in the form the application compares against:
// one hexadecimal digit per version part, 0x1040 for 10.4.0 (two digits for the
// major number, then the minor and the bug-fix number, each capped at 9).
//
// Linux has no such number. The program's requirements are those of a 10.4
// system, which every supported Linux desktop meets, so the answer is a fixed
// 10.4-compatible value. The environment variable QUILLMARK_SYSTEM_VERSION
// ("10.3", "10.3.9", ...) replaces it, so the refusal on older systems can be
// exercised.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace kit {

class SystemInfo {
public:
    // The variable that overrides the reported version.
    static constexpr const char* kVersionVariable = "QUILLMARK_SYSTEM_VERSION";
    // What is reported without an override: 10.4.11 (bug-fix part capped at 9).
    static constexpr uint16_t kDefaultSystemVersion = 0x1049;

    // The version number as above: the override when it is set and valid,
    // else kDefaultSystemVersion. A malformed override is logged once per
    // value and ignored. Read from the environment on every call.
    static uint16_t systemVersion();

    // "10", "10.3" or "10.3.9" (decimal parts, major 1 to 99) as a version
    // number; parts above 9 are capped at 9 (10.4.11 gives 0x1049). None for
    // anything else (empty, signs, letters, more than three parts, empty parts).
    static std::optional<uint16_t> versionFromString(const QString& text);
};

} // namespace kit
