// A holder of one integer tag, passed as the sender of actions that read
// their sender's tag (font size up and down from the canvas, the text views
// and the factory).
#pragma once

#include "kit/ui/Responder.h"

#include <QString>
#include <memory>

class QBTagThing : public kit::ValidatedItem {
public:
    static std::shared_ptr<QBTagThing> tagThingWithTag(int tag);
    explicit QBTagThing(int tag) : tag_(tag) {}

    int tag() const override { return tag_; }

    // A holder sends no action of its own and has nothing to enable.
    QString action() const override { return {}; }
    void setEnabled(bool) override {}

private:
    qint32 tag_;
};
