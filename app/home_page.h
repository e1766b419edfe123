// The WWW button's page, opened by the session's desktop shell.
#pragma once

// Hands ProductHomePage to the desktop's shell (the unelevated explorer of the
// session) to open shown as show: the browser, and whatever the address's handler
// names in the user's settings, then run as the user's other programs do, not with
// this process's rights. Where that shell cannot be reached nothing opens; this
// process's own shell is never asked. Calls COM on the calling thread.
void OpenHomePage(int show);
