// Hands the design model what it needs of the text layer. The model cannot
// link against this layer (the layer is built on it), so it keeps hooks that
// the application installs once at start-up.
#pragma once

class QBTextModelHooks {
public:
    // Installs every hook; calling it again changes nothing.
    static void install();
};
