/*
 * Makes a shared holder around the integer it is given.
 */
#include "model/QBTagThing.h"

std::shared_ptr<QBTagThing> QBTagThing::tagThingWithTag(int tag)
{
    return std::make_shared<QBTagThing>(tag);
}
