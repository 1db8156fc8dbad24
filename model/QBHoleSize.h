// The centre hole of a disc label: which hole, and the margins kept around
// the hole and inside the disc's outer edge.
#pragma once

#include <cstdint>

// Hole types.
inline constexpr int32_t _NOHOLE = 0;
inline constexpr int32_t _LARGEHOLE = 1;
inline constexpr int32_t _SMALLHOLE = 2;
inline constexpr int32_t _OTHERHOLE = 3; // insets chosen by the user

struct QBHoleSize {
    int32_t holeType = _NOHOLE;
    // Added around the hole on every side (its diameter grows by twice this).
    float innerInset = 0;
    // How far the disc's outer edge moves inwards on every side.
    float outerInset = 0;
};

// The predefined hole sizes, each with 6-point insets. They are constants
// from the start, so no code can read them before they are set.
inline constexpr QBHoleSize NOHOLE{_NOHOLE, 6.0f, 6.0f};
inline constexpr QBHoleSize LARGEHOLE{_LARGEHOLE, 6.0f, 6.0f};
inline constexpr QBHoleSize SMALLHOLE{_SMALLHOLE, 6.0f, 6.0f};

// True when both have the same type and, for _OTHERHOLE only, the same insets:
// the insets of the predefined types never distinguish two hole sizes.
bool QBEqualHoleSize(QBHoleSize a, QBHoleSize b);
