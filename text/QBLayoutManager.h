// The layout manager of a text item: keeps inline pictures sized to their
// line after every edit, leaves underlines to the text view (which draws them
// along the line paths), and turns mouse positions into characters through
// the view's path-aware hit test.
#pragma once

#include "kit/textsystem/LayoutManager.h"

class QBTextLineSource;

class QBLayoutManager : public kit::LayoutManager {
public:
    // Key codes of the arrow keys that move the caret between lines.
    static constexpr unsigned short kDownArrowKeyCode = 125;
    static constexpr unsigned short kUpArrowKeyCode = 126;
    // How far an arrow key looks beyond the given point, toward the next line.
    static constexpr float kArrowKeyLookAhead = 3.0f;

    QBLayoutManager();
    ~QBLayoutManager() override;

    void textStorageEdited(kit::TextStorage* storage, unsigned editedMask, kit::Range newCharRange,
                           qsizetype changeInLength, kit::Range invalidatedCharRange) override;

    // Underlines follow the line paths and are drawn by the text view;
    // misspelt words are never marked.
    void drawUnderlineForGlyphRange(kit::Range glyphRange, int underlineType, float baselineOffset,
                                    kit::Rect lineFragmentRect, kit::Range lineFragmentGlyphRange,
                                    kit::Point containerOrigin) override;
    void drawSpellingUnderlineForGlyphRange(kit::Range glyphRange, int spellingState, kit::Range inGlyphRange,
                                            kit::Rect lineFragmentRect, kit::Range lineFragmentGlyphRange,
                                            kit::Point containerOrigin) override;

    // The character under the mouse: during a mouse event the event's own
    // location is used, with a key event the given point (a few points past
    // it for the up and down arrows). Never the text's length: a position
    // past the last glyph answers length - 1.
    qsizetype glyphIndexForPoint(kit::Point point, kit::TextContainer* container) override;
    float fractionOfDistanceThroughGlyphForPoint(kit::Point point, kit::TextContainer* container,
                                                 float* fraction) override;
    using kit::LayoutManager::glyphIndexForPoint;

    // Whether text items may lend this manager to the views of other boxes
    // of a chain. Only managers the items made say so: another view that
    // lays out an item's text (the ruler panel's) must never join a chain.
    bool sharedByTextItems() const { return sharedByTextItems_; }
    void setSharedByTextItems(bool on) { sharedByTextItems_ = on; }

private:
    bool sharedByTextItems_ = false;
    // The point the hit test looks at, in the view's own space.
    static kit::Point hitPoint(QBTextLineSource& view, kit::Point given, bool keysMove);
    qsizetype textLength() const;
};
