/*
 * Builds a shortcut file's bytes in memory with the shell's link object, then writes them to disk
 * itself. ShortcutBytes fills the object from a spec, has it save into a memory stream and copies
 * that stream into a local-heap block; CreateShellShortcut writes the block to a new file and
 * frees it. COM is reached through the table SystemShell returns, which may be null.
 * PrepareShortcuts only makes and drops one link object, and the other functions do not depend on
 * it.
 */
#include "shortcut.h"
#include <objbase.h>
#include <shlobj.h>
#include "safe_files.h"
#include "system_library.h"

namespace {
const CLSID ShellLinkClass = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID ShellLinkWInterface = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID PersistStreamInterface = {0x00000109, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const int LinkPathChars = MAX_PATH;

// Only the target is read unconditionally: a field whose flag is clear is never looked at, so the
// caller may leave it unset.
void Describe(IShellLinkW* link, const ShortcutSpec* spec) {
    link->SetPath(spec->target);
    unsigned flags = spec->flags;
    if (flags & ShortcutArguments) link->SetArguments(spec->arguments);
    if (flags & ShortcutDescription) link->SetDescription(spec->description);
    if (flags & ShortcutIcon) link->SetIconLocation(spec->iconPath, spec->iconIndex);
    if (flags & ShortcutWorkingDir) link->SetWorkingDirectory(spec->workingDir);
    if (flags & ShortcutShowCmd) link->SetShowCmd(spec->showCmd);
    if (flags & ShortcutHotkey) link->SetHotkey(spec->hotkey);
}
}  // namespace

void PrepareShortcuts() {
    ShellFunctions* shell = SystemShell();
    IUnknown* link = nullptr;
    // A failure here is dropped: ShortcutBytes makes its own object and reports its own result.
    if (shell && SUCCEEDED(shell->coCreateInstance(ShellLinkClass, nullptr, CLSCTX_INPROC_SERVER, ShellLinkWInterface,
                                                   (void**)&link)))
        link->Release();
}

HRESULT ShortcutBytes(const ShortcutSpec* spec, BYTE** bytes, DWORD* length) {
    ShellFunctions* shell = SystemShell();
    if (!shell) return E_NOINTERFACE;
    // Only a successful call (S_OK or S_FALSE) is to be paired; after a failure, such as a thread
    // already in the multithreaded apartment, COM may still serve the thread, so go on.
    HRESULT com = shell->coInitialize(nullptr);
    IShellLinkW* link = nullptr;
    HRESULT result =
        shell->coCreateInstance(ShellLinkClass, nullptr, CLSCTX_INPROC_SERVER, ShellLinkWInterface, (void**)&link);
    if (SUCCEEDED(result)) {
        Describe(link, spec);
        IPersistStream* persist = nullptr;
        IStream* stream = nullptr;
        result = link->QueryInterface(PersistStreamInterface, (void**)&persist);
        // The stream's memory goes with the stream: the bytes are read out of it.
        if (SUCCEEDED(result)) result = shell->createStreamOnHGlobal(nullptr, TRUE, &stream);
        if (SUCCEEDED(result)) result = persist->Save(stream, TRUE);
        ULARGE_INTEGER end = {};
        LARGE_INTEGER none = {};
        // Saving leaves the position after the last byte, so a move by zero from there yields the
        // length. Without the second seek, back to the start, Read would find nothing.
        if (SUCCEEDED(result)) result = stream->Seek(none, STREAM_SEEK_CUR, &end);
        if (SUCCEEDED(result)) result = stream->Seek(none, STREAM_SEEK_SET, nullptr);
        BYTE* block = SUCCEEDED(result) ? (BYTE*)LocalAlloc(LMEM_FIXED, end.LowPart + 1) : nullptr;
        if (SUCCEEDED(result) && !block) result = E_OUTOFMEMORY;
        ULONG read = 0;
        if (SUCCEEDED(result)) result = stream->Read(block, end.LowPart, &read);
        // A stream may return fewer bytes than asked and still succeed, so the count decides
        // whether the link is whole.
        if (SUCCEEDED(result) && read != end.LowPart) result = E_FAIL;
        // The COM objects go before coUninitialize below, which may unload what implements them.
        if (stream) stream->Release();
        if (persist) persist->Release();
        link->Release();
        if (SUCCEEDED(result)) *bytes = block, *length = read;
        else if (block) LocalFree(block);
    }
    if (SUCCEEDED(com)) shell->coUninitialize();
    return result;
}

HRESULT CreateShellShortcut(const WCHAR* linkPath, const ShortcutSpec* spec) {
    // A path that does not fit would be saved cut off, at another place.
    if (lstrlenW(linkPath) >= LinkPathChars) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    BYTE* bytes;
    DWORD length;
    HRESULT result = ShortcutBytes(spec, &bytes, &length);
    // Nothing to free here: bytes is set only on success.
    if (FAILED(result)) return result;
    DWORD error = ERROR_SUCCESS;
    HANDLE file = CreateNewFileOver(linkPath);
    if (file == INVALID_HANDLE_VALUE) error = GetLastError();
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        if (!WriteFile(file, bytes, length, &written, nullptr) || written != length) error = GetLastError();
        if (!CloseHandle(file) && !error) error = GetLastError();
    }
    LocalFree(bytes);
    // For example, error 5 (access denied) becomes 0x80070005.
    return error ? HRESULT_FROM_WIN32(error) : S_OK;
}
