// Saves are written behind on the file writer: a test that reads the disk
// after a save waits for it first, as quit does.
#pragma once

#include "support/HeldSyncs.h"
#include "model/QBDesignDocument.h"
#include "shell/QBiAppDocumentController.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace test {

// How long a test waits for the writer; a slow machine, never a hang.
constexpr int kSaveWaitMs = 30000;

// Saves `design` and waits for the write: true once it is on the disk.
inline bool savedToDisk(QBDesignDocument& design)
{
    const bool queued = design.saveDocument();
    const bool ended = QBDesignDocument::finishPendingSaves(kSaveWaitMs);
    return queued && ended && !design.isSavePending() && !design.lastSaveFailed();
}

// Saves the library and waits for its writes; answers the designs that
// were not saved, now or on the writer.
inline std::vector<QBiAppDocumentPtr> listSavedToDisk(QBiAppDocumentController& controller)
{
    std::vector<QBiAppDocumentPtr> failed = controller.saveDocumentList();
    for (const QBiAppDocumentPtr& late : controller.finishPendingSaves(kSaveWaitMs))
        if (std::find(failed.begin(), failed.end(), late) == failed.end())
            failed.push_back(late);
    return failed;
}

// The held disk of HeldDiskSyncs, whose end also delivers the saves'
// outcomes at once, as quit does.
class HeldSyncs : public HeldDiskSyncs {
public:
    ~HeldSyncs()
    {
        letGo();
        (void)QBDesignDocument::finishPendingSaves(kSaveWaitMs);
    }
};

} // namespace test
