#pragma once
// The window queue: background work posts here from any thread; the UI thread drains it.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace telvane::gui {

struct LineMessage {
  std::string text;  // one output line of the child, newline removed
};
struct DoneMessage {
  std::string title;
  int code = 0;
  std::function<void(int)> on_done;
};
struct CallMessage {
  std::function<void()> run;
};
struct StatusMessage {
  std::string text;  // the scheduled-run line
};
using WindowMessage = std::variant<LineMessage, DoneMessage, CallMessage, StatusMessage>;

class WindowQueue {
 public:
  void post(WindowMessage message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  // Everything waiting, in arrival order; never blocks on an empty queue.
  std::vector<WindowMessage> take_all() {
    std::lock_guard lock(mutex_);
    std::vector<WindowMessage> out(std::make_move_iterator(messages_.begin()),
                                   std::make_move_iterator(messages_.end()));
    messages_.clear();
    return out;
  }

 private:
  std::mutex mutex_;
  std::deque<WindowMessage> messages_;
};

}  // namespace telvane::gui
