// What the design package reader and writer share with the rest of the
// application: the fixed parts of data.xml and the one hook the text layer
// installs. The reader and writer themselves are members of
// QBDesignDocument (QBDesignFiles.cpp), because they fill the document's own
// state.
//
// A package is a folder "<name>.qmkd" holding "data.xml", one file per
// distinct picture and one "trackdata%d" file per track value that is bytes.
#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace kit {
class MutableAttributedString;
}
class QBGraphicsItem;
class QBTagProcessor;

class QBDesignFiles {
public:
    // The design description inside a package.
    static const QString kDataFileName; // "data.xml"
    // The XML declaration and document type line written first.
    static const QByteArray kXMLPrologue;
    // Element and attribute names of data.xml.
    static const QString kDesignTag;        // "Design"
    static const QString kDesignElementTag; // "DesignElement"
    static const QString kTracksTag;        // "Tracks"
    static const QString kQueryTextTag;     // "QueryText"
    static const QString kTrackTagsTag;     // "TrackTags"
    static const QString kTrackTagTag;      // "TrackTag"
    static const QString kLegacyTrackItem;  // "QBTextTrackItem"
    // The six item classes an element may hold.
    static const QStringList kItemClassNames;

    // The preview text of a text item for the search text written with the
    // design: sent to every item, it answers the item's preview (after
    // updating it with the tag processor, which may be none) or none for an
    // item that is not a text item or has no preview. The text layer
    // installs it; without it no search text is written.
    using PreviewTextHook = std::function<std::optional<QString>(QBGraphicsItem& item, QBTagProcessor* processor)>;
    static void setPreviewTextHook(PreviewTextHook hook);
    static PreviewTextHook previewTextHook();

    // Applies an alpha string (colour transparency kept beside RTF) to text
    // read from the legacy track tags. The text layer installs it; without it
    // those texts keep opaque colours.
    using AlphaStringHook = std::function<void(kit::MutableAttributedString& text, const QString& alpha)>;
    static void setAlphaStringHook(AlphaStringHook hook);
    static AlphaStringHook alphaStringHook();
};
