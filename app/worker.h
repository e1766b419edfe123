// The installation, on a thread of its own.
#pragma once
#include <windows.h>
#include "installation_names.h"
#include "result.h"

// The whole installation as one transaction: every file, the shortcuts and the
// uninstall entry, or, on a failure, nothing.
InstallResult RunInstallation();


// Loads the texts the worker uses, on the calling thread, before it starts: the
// two threads never fill the text cache at the same time.
void PrepareInstallation();

// The installation's thread. What it reads and prepares (the plan, COM) goes on
// at once; its first change waits for ReleaseInstallWorker: true once the session
// is held, false to end without any change. Null when it cannot start.
HANDLE StartInstallWorker();
void ReleaseInstallWorker(bool proceed);
// The thread routine: runs the installation, then posts its result to the
// installer window (InstallationDoneMessage, the result in wParam) and ends with
// the result as its exit code.
DWORD WINAPI InstallWorker(void* unused);
