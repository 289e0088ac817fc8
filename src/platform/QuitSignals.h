#pragma once
// SIGTERM, SIGINT and SIGHUP (a kill, a Ctrl+C in the terminal, its hang-up)
// end the program through its own quit, not at once: the handler only writes a
// byte to a pipe, and the main loop reads it and calls the quit, which keeps
// its holds and stops every child before the program ends.
#include <functional>

namespace platform {

// Installs the handlers; `quit` runs on the main thread, once per signal, as
// soon as the main loop serves events. Needs the application object.
void installQuitSignals(std::function<void()> quit);
// The default actions again.
void removeQuitSignals();

}  // namespace platform
