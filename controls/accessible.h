// What a screen reader or an automation tool reads from the kit's controls: each
// control answers WM_GETOBJECT with the platform's standard accessible object,
// corrected where it cannot know a custom control (its role, value, description,
// default action).
#pragma once
#include <windows.h>

enum AccessibleKind { AccessibleButton, AccessibleProgress, AccessibleTitle, AccessibleGrip, AccessiblePane };

// The answer to WM_GETOBJECT. Not asked for the client object, or without oleacc:
// what next (the control's own procedure or DefWindowProc) answers.
LRESULT AnswerGetObject(HWND w, WPARAM wp, LPARAM lp, AccessibleKind kind, WNDPROC next);

// The text that the buttons' default action reads (in the user interface's language).
// It is kept, not copied: it must live as long as the controls.
void SetAccessiblePressText(const char* text);

// The control's description, read with its name and role; null: the standard one.
// Kept, not copied, like the press text.
void SetAccessibleDescription(HWND w, const char* text);
