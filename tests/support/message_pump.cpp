/*
 * Drains the calling thread's queue without blocking, once or repeatedly until a deadline.
 */
#include "message_pump.h"

void PumpPending() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void PumpFor(DWORD milliseconds) {
    DWORD end = GetTickCount() + milliseconds;
    do {
        PumpPending();
        Sleep(1);
    } while ((LONG)(end - GetTickCount()) > 0);
    // Takes what arrived during the last sleep.
    PumpPending();
}
