/*
 * Splits a command line into arguments in one heap block and turns them into a Switches record.
 * SplitCommandLine fills a pointer table followed by the characters; ParseSwitches passes each
 * argument after the program's name to Understood, which tries the fixed names first and then LOG.
 * The record's logPath points into an argument, so the block must outlive it.
 */
#include "switches.h"

namespace {

enum SwitchEffect : unsigned char { Silent, Passive, Help, NoRestart, SuppressBoxes };

struct SwitchName {
    const char* name;  // upper case ASCII: half the bytes of UTF-16
    SwitchEffect effect;
};

const SwitchName switchNames[] = {
    {"S", Silent},        {"VERYSILENT", Silent}, {"QUIET", Silent}, {"QN", Silent},
    {"SILENT", Passive},  {"PASSIVE", Passive},   {"QB", Passive},
    {"?", Help},          {"H", Help},            {"HELP", Help},
    {"NORESTART", NoRestart}, {"SUPPRESSMSGBOXES", SuppressBoxes},
};

const char LogName[] = "LOG";

// Folds ASCII letters only: a locale's rules (the Turkish dotless i) must not
// decide whether /quiet is /QUIET.
WCHAR Upper(WCHAR c) {
    return c >= L'a' && c <= L'z' ? (WCHAR)(c - (L'a' - L'A')) : c;
}

// The number of characters of name that text starts with (all of name), or 0.
int StartsWith(const WCHAR* text, const char* name) {
    // Only text is folded, so name must be upper case already. A text that ends early fails at its
    // zero, and nothing beyond it is read.
    int i = 0;
    for (; name[i]; ++i)
        if (Upper(text[i]) != (BYTE)name[i]) return 0;
    return i;
}

bool Understood(Switches* s, const WCHAR* argument) {
    if (argument[0] != L'/' && argument[0] != L'-') return false;
    const WCHAR* name = argument + 1;
    for (const SwitchName& known : switchNames) {
        int length = StartsWith(name, known.name);
        if (!length || name[length]) continue;
        switch (known.effect) {
        case Silent: s->mode = RunSilent; break;
        case Passive: if (s->mode != RunSilent) s->mode = RunPassive; break;
        case Help: s->help = true; break;
        case NoRestart: s->noRestart = true; break;
        case SuppressBoxes: s->suppressMessageBoxes = true; break;
        }
        return true;
    }
    int length = StartsWith(name, LogName);
    if (!length) return false;
    if (!name[length]) {
        s->log = true;
        // A later plain /LOG drops the path of an earlier /LOG=.
        s->logPath = nullptr;
        return true;
    }
    // /LOG= with nothing after it names no file.
    if (name[length] != L'=' || !name[length + 1]) return false;
    s->log = true;
    s->logPath = name + length + 1;
    return true;
}

}  // namespace

WCHAR** SplitCommandLine(const WCHAR* line, int* count) {
    int length = lstrlenW(line);
    // Each argument takes a character and a separator at least; the program's name may be empty.
    int slots = length / 2 + 2;
    // The pointers come first, then the text. For "a b c", 5 characters, there are 4 slots and
    // room for 9 characters; 3 and 6 are used.
    WCHAR** arguments = (WCHAR**)LocalAlloc(LMEM_FIXED, slots * sizeof(WCHAR*) + (length + slots) * sizeof(WCHAR));
    if (!arguments) return nullptr;
    WCHAR* out = (WCHAR*)(arguments + slots);
    const WCHAR* p = line;
    int n = 0;
    arguments[n++] = out;
    // Backslashes are ordinary in the program's name, so a quoted folder ending in one still
    // closes at the quote.
    if (*p == L'"') {
        for (++p; *p && *p != L'"';) *out++ = *p++;
        if (*p) ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') *out++ = *p++;
    }
    *out++ = 0;
    for (;;) {
        while (*p == L' ' || *p == L'\t') ++p;
        if (!*p) break;
        // Entered before its characters are read, so a bare pair of quotes gives an empty
        // argument.
        arguments[n++] = out;
        bool quoted = false;
        while (*p && (quoted || (*p != L' ' && *p != L'\t'))) {
            if (*p != L'\\' && *p != L'"') {
                *out++ = *p++;
                continue;
            }
            int slashes = 0;
            while (*p == L'\\') ++slashes, ++p;
            if (*p != L'"') {
                while (slashes--) *out++ = L'\\';
                continue;
            }
            // Three backslashes and a quote give one backslash and a literal quote; with two, the
            // quote opens or closes instead.
            for (int i = 0; i < slashes / 2; ++i) *out++ = L'\\';
            ++p;
            if (slashes % 2) *out++ = L'"';
            else if (quoted && *p == L'"') {
                *out++ = *p++;
                // So "a""b c" splits at its space: the first argument is a"b, the second c.
                quoted = false;
            } else {
                quoted = !quoted;
            }
        }
        *out++ = 0;
    }
    *count = n;
    return arguments;
}

void ParseSwitches(Switches* s, int count, WCHAR* const* arguments) {
    *s = Switches{};
    // Parsing goes on after an unknown argument, so later switches still count.
    for (int i = 1; i < count; ++i)
        if (!Understood(s, arguments[i]) && !s->unknown) s->unknown = i;
}
