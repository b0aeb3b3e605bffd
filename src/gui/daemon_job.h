#pragma once
// Background work of the window (the scheduled-run query, the update check and download) that
// does not keep the program alive: it posts its result to the window queue, and a program that
// ends while some of it still runs leaves without waiting for it.
#include <functional>

namespace telvane::gui {

// Runs `work` on a thread of its own; a failure escaping it is dropped.
void start_daemon(std::function<void()> work);
// Whether any such work is still running.
bool daemons_running();

}  // namespace telvane::gui
