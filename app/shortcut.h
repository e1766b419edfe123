// Shell shortcut (.lnk) files written through the shell-link object.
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
    const char* target;
    unsigned flags;
    const char* description;
    const char* arguments;
    const char* iconPath;
    int iconIndex;
    const char* workingDir;
    int showCmd;
    WORD hotkey;
};

// linkPath must be shorter than MAX_PATH; a longer one is refused and nothing is written.
HRESULT CreateShellShortcut(const char* linkPath, const ShortcutSpec* spec);
