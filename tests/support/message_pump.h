// Delivering this thread's messages, for the tests and the bench alike.
#pragma once
#include <windows.h>

// Delivers every message already queued for this thread.
void PumpPending();

// Pumps messages until nothing is pending for a short while.
void PumpFor(DWORD milliseconds);
