// Shared by the tests and the bench (qci_test_base, without a test framework).
#pragma once
#include <windows.h>

// Points this program's own import of dll!function at replacement and returns
// the original, or null when the program does not import it: a seam at the
// platform's edge, for recording the calls the code under test makes.
void* HookImport(const char* dll, const char* function, void* replacement);
