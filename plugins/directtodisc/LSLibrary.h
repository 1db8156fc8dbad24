// The direct-to-disc library, opened with dlopen from LSLibraryLocation's
// path on first use. Every call of the interface is resolved at load: one
// missing makes the whole library unavailable. It is never unloaded.
#pragma once

#include "plugins/directtodisc/LSInterface.h"

#include <QString>

class LSLibrary {
public:
    // The library of the configured path, loaded once per process; null
    // when it is missing or lacks a call (logged once).
    static const LSLibrary* shared();

#define LS_MEMBER(name, params) int(*name) params = nullptr;
    LS_INTERFACE_CALLS(LS_MEMBER)
#undef LS_MEMBER

private:
    LSLibrary() = default;
    static const LSLibrary* load(const QString& path);
};
