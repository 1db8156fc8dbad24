#include "model/QBTagThing.h"

#include <gtest/gtest.h>

TEST(QBTagThingTest, ActionsReadItsTagFromTheSender)
{
    // Font size up and down arrive with a holder of tag 3 or 4 as sender.
    for (const int tag : {3, 4, -1}) {
        const std::shared_ptr<QBTagThing> thing = QBTagThing::tagThingWithTag(tag);
        EXPECT_EQ(thing->tag(), tag);
        EXPECT_EQ(kit::Sender(thing.get()).tag(), tag);
    }
}
