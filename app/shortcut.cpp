#include "shortcut.h"
#include <objbase.h>
#include <shlobj.h>
#include <string.h>

namespace {
const CLSID ShellLinkClass = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID ShellLinkAInterface = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID PersistFileInterface = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const int LinkPathChars = MAX_PATH;
}  // namespace

HRESULT CreateShellShortcut(const char* linkPath, const ShortcutSpec* spec) {
    // A path that does not fit would be saved cut off, at another place.
    int pathLength = lstrlenA(linkPath);
    if (pathLength >= LinkPathChars) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);

    // Only a successful call (S_OK or S_FALSE) is to be paired; after a failure, such as a thread
    // already in the multithreaded apartment, COM may still serve the thread, so go on.
    HRESULT com = CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    HRESULT result = CoCreateInstance(ShellLinkClass, nullptr, CLSCTX_INPROC_SERVER,
                                      ShellLinkAInterface, (void**)&link);
    if (SUCCEEDED(result)) {
        link->SetPath(spec->target);
        unsigned flags = spec->flags;
        if (flags & ShortcutArguments) link->SetArguments(spec->arguments);
        if (flags & ShortcutDescription) link->SetDescription(spec->description);
        if (flags & ShortcutIcon) link->SetIconLocation(spec->iconPath, spec->iconIndex);
        if (flags & ShortcutWorkingDir) link->SetWorkingDirectory(spec->workingDir);
        if (flags & ShortcutShowCmd) link->SetShowCmd(spec->showCmd);
        if (flags & ShortcutHotkey) link->SetHotkey(spec->hotkey);

        IPersistFile* file = nullptr;
        result = link->QueryInterface(PersistFileInterface, (void**)&file);
        if (SUCCEEDED(result)) {
            WCHAR widePath[LinkPathChars];
            memset(widePath, 0, sizeof widePath);
            MultiByteToWideChar(CP_ACP, 0, linkPath, pathLength, widePath, LinkPathChars);
            result = file->Save(widePath, TRUE);
            file->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return result;
}
