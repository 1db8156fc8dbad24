#include "text/QBTextModelHooks.h"

#include "model/QBDesignFiles.h"
#include "model/QBTagProcessor.h"
#include "text/ColorExtensions.h"
#include "text/QBTextItem.h"

void QBTextModelHooks::install()
{
    // The design reader makes text items and text boxes by class name; older
    // "QBTextTrackItem" elements read as text boxes.
    QBTextItem::registerItemClasses();
    // Older designs keep text transparency beside the RTF of their track tags.
    QBDesignFiles::setAlphaStringHook(&applyAlphaString);
    // The search text saved with a design is the preview of every text item.
    QBDesignFiles::setPreviewTextHook([](QBGraphicsItem& item, QBTagProcessor* processor) -> std::optional<QString> {
        auto* text = dynamic_cast<QBTextItem*>(&item);
        if (!text)
            return std::nullopt;
        // The processor lives in the document for the whole save.
        text->tagPreview(std::shared_ptr<QBTagProcessor>(std::shared_ptr<void>(), processor));
        if (const std::shared_ptr<kit::TextStorage> preview = text->previewStorageOrNil())
            return preview->string();
        return std::nullopt;
    });
}
