// The installer's table of shell functions with some swapped for recording ones,
// put back at scope end on every way out: a failed assertion must not leave a
// fake in place for the tests that run after it in the same program.
#pragma once
#include "system_library.h"

class SwappedShell {
public:
    // real receives the real functions, which the fakes call on.
    explicit SwappedShell(ShellFunctions* real) : table_(SystemShell()) {
        if (table_) *real = saved_ = *table_;
    }
    ~SwappedShell() { Restore(); }
    SwappedShell(const SwappedShell&) = delete;
    SwappedShell& operator=(const SwappedShell&) = delete;
    explicit operator bool() const { return table_ != nullptr; }
    ShellFunctions* operator->() const { return table_; }
    void Restore() {
        if (table_) *table_ = saved_;
    }

private:
    ShellFunctions* table_;
    ShellFunctions saved_ = {};
};
