// Flags of QBDesignDocument::drawIn and the image types of its image
// renderer (bestImageRepresentationForSize).
#pragma once

#include <QString>

// Drawing flags (a bit set).
inline constexpr int kQBDrawDeferTextRefit = 1; // while items are dragged
inline constexpr int kQBDrawLayer0 = 2;         // background items
inline constexpr int kQBDrawLayer1 = 4;         // foreground items
inline constexpr int kQBDrawBothLayers = kQBDrawLayer0 | kQBDrawLayer1;

// Image types.
inline constexpr int kQBDesignDocumentDraftImage = 0;   // transparent, TIFF
inline constexpr int kQBDesignDocumentPreviewImage = 1; // white, JPEG
inline constexpr int kQBDesignDocumentPaperImage = 2;   // transparent, bleed, TIFF
inline constexpr int kQBDesignDocumentExportImage = 3;  // white, JPEG

// The JPEG compression factor of preview and export images.
inline constexpr float kQBDesignImageJPEGFactor = 0.75f;

// Track lists the preview can use besides the design's own.
namespace QBTrackPreviewList {
inline constexpr char kInstructionalTracks[] = "instructionalTracks";
inline constexpr char kDraftTracks[] = "draftTracks";
inline QString instructionalTracks() { return QString::fromLatin1(kInstructionalTracks); }
inline QString draftTracks() { return QString::fromLatin1(kDraftTracks); }
} // namespace QBTrackPreviewList
