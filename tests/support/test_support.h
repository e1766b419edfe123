// Helpers shared by the tests that run under Wine.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

// A Unix path of the build tree as Wine's Z: drive sees it.
std::string WindowsPath(const std::string& unixPath);
std::string Env(const char* name);
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide, UINT codePage = CP_UTF8);

// A fresh, empty directory of the test's own under the prefix's temp folder.
std::string MakeScratchDir(const char* tag);
void RemoveTree(const std::string& dir);
bool FileBytes(const std::string& path, std::vector<unsigned char>* out);
bool PathExists(const std::string& path);

// Delivers every message already queued for this thread.
void PumpPending();
