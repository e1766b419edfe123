// Where the program's DLLs may come from.
#pragma once

// A setup program often runs from a downloads folder, where anyone may have left a
// DLL. Called first, before anything loads a DLL: the system DLLs that would be
// looked up by name come from the system directory, and where the platform allows
// it, every later load by name searches the system directory only.
void RestrictDllSearch();
