// The installer's real window in the program that links this, for the tests and the bench.
#pragma once

// The installer's real window, made in this process from the program's own copy of
// the resources, shown and painted, with the real pointer moved away from it. False
// when it cannot be made.
bool ShowInstallerWindow();
