// Where the program's DLLs may come from.
#pragma once

// A setup program often runs from a downloads folder: from here on, DLLs that
// are loaded by name come from the system directory only, never from beside it.
void RestrictDllSearch();
