// The sample sound library, installed as "fmod.dll". It has one function: the
// loudness of a soft beat at a moment, which the screensaver turns into a glow.
#include <windows.h>

extern "C" int WINAPI SoundLevel(unsigned milliseconds) {
    // A beat every 1.2 seconds that fades out: 0 to 255.
    unsigned phase = milliseconds % 1200;
    return phase < 600 ? 255 - (int)(phase * 255 / 600) : 0;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, void*) { return TRUE; }
