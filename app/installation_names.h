// Where the installation puts things and what it leaves on its way. setup.exe
// and the uninstaller both include this header, so the two agree on every name.
#pragma once

#define QCI_WIDE_(text) L##text
#define QCI_WIDE(text) QCI_WIDE_(text)

// Below HKEY_LOCAL_MACHINE.
#define QCI_UNINSTALL_KEY "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veridane"
// A DWORD value (1) of the uninstall entry: this installation holds one use of the
// sound library's count. The uninstaller deletes it before it releases that use,
// so that no second run releases it again.
#define QCI_COUNTED_VALUE "SoundLibraryUseCounted"
// The platform's use counts of shared files: one DWORD value per full path.
#define QCI_SHARED_DLLS_KEY "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs"
// The renames and deletions that the platform carries out at its next start.
#define QCI_SESSION_MANAGER_KEY "SYSTEM\\CurrentControlSet\\Control\\Session Manager"
#define QCI_PENDING_VALUE "PendingFileRenameOperations"

// After the system directory, the Windows directory and the Programs folder.
#define QCI_SCREENSAVER_FILE "\\Veridane.scr"
#define QCI_SOUND_LIBRARY_FILE "\\fmod.dll"
#define QCI_INSTALLER_FOLDER "\\Installer"
#define QCI_UNINSTALLER_FILE QCI_INSTALLER_FOLDER "\\Veridane UnInstaller.exe"
#define QCI_SHORTCUT_FOLDER "\\Veridane Screensaver"
// After the Windows directory: the plan of an installation under way.
#define QCI_JOURNAL_NAME "\\Veridane Screensaver Setup.qci-journal"
#define QCI_JOURNAL_FILE QCI_INSTALLER_FOLDER QCI_JOURNAL_NAME

// The installer window's class and title: how another program, or another installer, finds it.
#define QCI_INSTALLER_WINDOW "Veridane Screensaver Installer"
// The mutex that lets one installer run at a time, in every session.
#define QCI_INSTALLER_GUARD "Global\\" QCI_INSTALLER_WINDOW

// A new file is written under its name and this suffix, in its own folder; a
// file it replaces is kept under the other until the installation is complete.
#define QCI_TEMPORARY_SUFFIX ".qci-new"
#define QCI_KEPT_ASIDE_SUFFIX ".qci-old"

const char UninstallKey[] = QCI_UNINSTALL_KEY;
const char SharedDllsKey[] = QCI_SHARED_DLLS_KEY;
const char SessionManagerKey[] = QCI_SESSION_MANAGER_KEY;
const char ShortcutFolderName[] = QCI_SHORTCUT_FOLDER;
const char TemporarySuffix[] = QCI_TEMPORARY_SUFFIX;
const char KeptAsideSuffix[] = QCI_KEPT_ASIDE_SUFFIX;
