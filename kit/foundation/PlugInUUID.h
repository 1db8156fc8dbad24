// The 16 bytes of a UUID as plug-in interfaces pass them: by value, so that a
// type or interface identifier crosses a C call without any allocation.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace kit {

struct PlugInUUID {
    std::array<std::uint8_t, 16> bytes{};

    // From the canonical 36-character form "8B08C4BF-415B-11D8-B3F9-0003936726FC"
    // (either case); none for anything else.
    static std::optional<PlugInUUID> fromString(const QString& text);
    // The canonical form, upper case.
    QString toString() const;

    friend bool operator==(const PlugInUUID&, const PlugInUUID&) = default;
};

} // namespace kit
