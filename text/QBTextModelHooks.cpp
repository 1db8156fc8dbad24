#include "text/QBTextModelHooks.h"

#include "model/QBDesignFiles.h"
#include "text/ColorExtensions.h"

void QBTextModelHooks::install()
{
    // Older designs keep text transparency beside the RTF of their track tags.
    QBDesignFiles::setAlphaStringHook(&applyAlphaString);
}
