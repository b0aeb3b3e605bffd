#include "gui/daemon_job.h"

#include <atomic>
#include <thread>
#include <utility>

namespace telvane::gui {
namespace {

std::atomic<int> running{0};

}  // namespace

void start_daemon(std::function<void()> work) {
  running.fetch_add(1);
  std::thread([work = std::move(work)] {
    try {
      work();
    } catch (...) {
      // The work reports its own failures through the window queue.
    }
    running.fetch_sub(1);
  }).detach();
}

bool daemons_running() { return running.load() > 0; }

}  // namespace telvane::gui
