#pragma once
// Opens another call helper for the main window ("통화 도우미").
namespace telvane::gui {

class App;

// A new, independent helper window owned by `app`, with its own ledger connection.
void open_call_helper(App& app);

}  // namespace telvane::gui
