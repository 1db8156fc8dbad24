// The direct-to-disc library, opened with dlopen from LSLibraryLocation's
// path on first use. Every call of the interface is resolved at load: one
// missing makes the whole library unavailable. It is never unloaded.
//
// The library talks to the hardware and may never return from a call; a
// worker inside one is marked so (kit::Workers::MayHang), and quitting does
// not wait for it.
#pragma once

#include "kit/foundation/Workers.h"
#include "plugins/directtodisc/LSInterface.h"

#include <QString>

template <class Signature> class LSCall;

template <class... Args> class LSCall<int(Args...)> {
public:
    using Pointer = int (*)(Args...);
    int operator()(Args... args) const
    {
        kit::Workers::MayHang mayHang;
        return fn_(args...);
    }
    LSCall& operator=(Pointer fn)
    {
        fn_ = fn;
        return *this;
    }
    bool operator!() const { return fn_ == nullptr; }

private:
    Pointer fn_ = nullptr;
};

class LSLibrary {
public:
    // The library of the configured path, loaded once per process; null
    // when it is missing or lacks a call (logged once).
    static const LSLibrary* shared();

#define LS_MEMBER(name, params) LSCall<int params> name;
    LS_INTERFACE_CALLS(LS_MEMBER)
#undef LS_MEMBER

private:
    LSLibrary() = default;
    static const LSLibrary* load(const QString& path);
};
