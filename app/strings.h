// Texts of the string table, loaded once and kept for the whole run.
#pragma once

// Never null; the text belongs to the cache and must not be changed or freed.
const char* LoadUiString(unsigned id);

// The uninstall entry's Contact in this system's ANSI code page. Never null.
const char* ProductContactText();
