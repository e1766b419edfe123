#include "strings.h"
#include <windows.h>
#include "resource_ids.h"

namespace {

const unsigned StringSlots = 256;
const unsigned StringBufferBytes = 4096;
const unsigned ContactBytes = 1024;  // 255 characters, two bytes each in a double-byte code page
const char EmptyText[] = "";
const LANGID EnglishTable = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);
const LANGID CzechTable = MAKELANGID(LANG_CZECH, SUBLANG_DEFAULT);
const UINT CzechCodePage = 1250;

char** StringCache;
char* contact;

// The slot table goes at exit; the texts go with the process.
struct StringCacheRelease {
    ~StringCacheRelease() {
        if (StringCache) LocalFree(StringCache);
    }
} stringCacheRelease;

// Czech only where the ANSI code page can show it; elsewhere the Czech texts would
// be best-fitted ("sporic"), and so would the shortcut names. Both inputs are the
// process's, so every thread chooses alike.
LANGID TableLanguage() {
    bool czech = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CZECH && GetACP() == CzechCodePage;
    return czech ? CzechTable : EnglishTable;
}

// The entry of a string-table block as stored: UTF-16, counted, not terminated.
const WCHAR* FindTableText(HMODULE module, unsigned id, LANGID language, unsigned* length) {
    HRSRC block = FindResourceExW(module, (LPCWSTR)RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
    if (!block) return nullptr;
    const WCHAR* p = (const WCHAR*)LockResource(LoadResource(module, block));
    if (!p) return nullptr;
    for (unsigned i = 0; i < id % 16; ++i) p += 1 + *p;
    *length = *p;
    return p + 1;
}

// The text in the ANSI code page, as LoadStringA gives it; characters the code
// page lacks are replaced by the platform's conversion. A missing text is empty.
void LoadTableText(unsigned id, LANGID language, char* out, unsigned size) {
    HMODULE module = GetModuleHandleA(nullptr);
    unsigned length = 0;
    const WCHAR* text = FindTableText(module, id, language, &length);
    if (!text && language != EnglishTable) text = FindTableText(module, id, EnglishTable, &length);
    int n = text && length ? WideCharToMultiByte(CP_ACP, 0, text, (int)length, out, (int)size - 1, nullptr, nullptr) : 0;
    out[n] = 0;
}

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
    LoadTableText(id, TableLanguage(), text, StringBufferBytes);
    StringCache[id] = text;
    return text;
}

const char* ProductContactText() {
    if (!contact) {
        char* text = (char*)LocalAlloc(LMEM_FIXED, ContactBytes);
        if (!text) return EmptyText;
        LoadTableText(PRODUCT_CONTACT_ID, EnglishTable, text, ContactBytes);
        contact = text;
    }
    return contact;
}
