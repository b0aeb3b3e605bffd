#include "gui/call_helper_opening.h"

#include <QObject>

#include "gui/call_helper.h"
#include "gui/call_helper_host.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"

namespace telvane::gui {
namespace {

// The main window as the helpers see it; lives as long as the main window, so a report sent
// after its helper closed still has a queue to post to.
class AppHost final : public QObject, public CallHelperHost {
 public:
  explicit AppHost(App& app) : QObject(&app), app_(app) {}
  const store::Config& config() const override { return app_.config(); }
  void post(std::function<void()> job) override { app_.queue().post(CallMessage{std::move(job)}); }
  void report_error(const std::exception& error) override {
    app_.dialogs().error(&app_, QString::fromUtf8(error.what()));
  }

 private:
  App& app_;
};

AppHost& host_of(App& app) {
  for (QObject* child : app.children())
    if (auto* host = dynamic_cast<AppHost*>(child)) return *host;
  return *new AppHost(app);
}

}  // namespace

void open_call_helper(App& app) {
  AppHost& host = host_of(app);
  auto* helper = new CallHelper(host, app.dialogs(), &app);
  helper->show();
}

}  // namespace telvane::gui
