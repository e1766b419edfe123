#include "strings.h"
#include <windows.h>

namespace {

const unsigned StringSlots = 256;
const unsigned StringBufferBytes = 4096;
const char EmptyText[] = "";

char** StringCache;

// The slot table goes at exit; the texts go with the process.
struct StringCacheRelease {
    ~StringCacheRelease() {
        if (StringCache) LocalFree(StringCache);
    }
} stringCacheRelease;

}  // namespace

const char* LoadUiString(unsigned id) {
    if (id >= StringSlots) return EmptyText;
    if (!StringCache) {
        StringCache = (char**)LocalAlloc(LPTR, StringSlots * sizeof(char*));
        if (!StringCache) return EmptyText;
    }
    if (StringCache[id]) return StringCache[id];
    char* text = (char*)LocalAlloc(LMEM_FIXED, StringBufferBytes);
    if (!text) return EmptyText;
    text[0] = 0;
    LoadStringA(GetModuleHandleA(nullptr), id, text, StringBufferBytes - 1);
    StringCache[id] = text;
    return text;
}
