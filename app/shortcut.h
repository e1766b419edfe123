// Shell shortcut (.lnk) files, made by the shell-link object.
#pragma once
#include <windows.h>

enum ShortcutFlags : unsigned {
    ShortcutArguments = 0x01,
    ShortcutDescription = 0x02,
    ShortcutIcon = 0x04,
    ShortcutWorkingDir = 0x08,
    ShortcutShowCmd = 0x10,
    ShortcutHotkey = 0x20,
};

struct ShortcutSpec {
    const WCHAR* target;
    unsigned flags;
    const WCHAR* description;
    const WCHAR* arguments;
    const WCHAR* iconPath;
    int iconIndex;
    const WCHAR* workingDir;
    int showCmd;
    WORD hotkey;
};

// Starts what the shell-link object needs on the calling thread (COM initialised):
// the first object of the process costs the most.
void PrepareShortcuts();

// The link file's bytes as the shell writes them, in a block of the local heap
// that the caller frees (LocalFree); both untouched on failure. The file is then
// written as any other of the installation's, never by the shell through whatever
// stands at its name.
HRESULT ShortcutBytes(const ShortcutSpec* spec, BYTE** bytes, DWORD* length);

// Writes the link at linkPath, shorter than MAX_PATH (a longer one is refused and
// nothing is written); what stands at the name is removed first, a link as a name.
HRESULT CreateShellShortcut(const WCHAR* linkPath, const ShortcutSpec* spec);
