/*
 * Sizes and places windows from their layouts' size hints, the screen's work area and the display
 * scale. center() sets a starting size and position, while refit() later only grows the height and
 * corrects y. Both settle pending layouts before reading the hints and hold back room for a title
 * bar, since a widget's height() leaves out the window frame. No state is kept between calls.
 */
#include "gui/placement.h"

#include <algorithm>

#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWidget>

namespace telvane::gui {
namespace {

constexpr int kTaskBarFallback = 48;

QScreen* screen_of(const QWidget* window) {
  if (window && window->screen()) return window->screen();
  return QGuiApplication::primaryScreen();
}

int title_allowance(const QWidget* window) { return static_cast<int>(32 * ui_scale(window)); }

// What the content asks for; a scrolled main window asks for its whole content.
QSize asked_size(QWidget* window) {
  if (auto* main = qobject_cast<QMainWindow*>(window))
    if (auto* scroller = qobject_cast<QScrollArea*>(main->centralWidget()); scroller && scroller->widget()) {
      QWidget* content = scroller->widget();
      if (content->layout()) content->layout()->activate();
      // Room for the scroll bar too, so the content never needs it at the size it asked for.
      const int bar = scroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
      const QSize hint = content->sizeHint().expandedTo(content->minimumSizeHint());
      const int frame = 2 * scroller->frameWidth();
      return {hint.width() + frame + bar, hint.height() + frame + bar};
    }
  return window->sizeHint().expandedTo(window->minimumSizeHint());
}

void settle_layout(QWidget* window) {
  window->ensurePolished();
  if (window->layout()) window->layout()->activate();
}

}  // namespace

QRect work_area(const QWidget* window) {
  QScreen* screen = screen_of(window);
  if (!screen) return {0, 0, 800, 600 - kTaskBarFallback};
  const QRect available = screen->availableGeometry();
  const QRect full = screen->geometry();
  // An available area equal to the whole screen counts as no task bar reported, so the fallback is
  // cut from the bottom: 1920 × 1080 becomes 1920 × 1032.
  if (available.isValid() && available != full) return available;
  return {full.left(), full.top(), full.width(), full.height() - kTaskBarFallback};
}

double ui_scale(const QWidget* window) {
  QScreen* screen = screen_of(window);
  if (!screen) return 1.0;
  const double scale = screen->logicalDotsPerInch() / 96.0;
  return scale > 1.0 ? scale : 1.0;
}

void center(QWidget* window, int w, int h) {
  settle_layout(window);
  const double scale = ui_scale(window);
  const QSize asked = asked_size(window);
  int width = std::max(static_cast<int>(w * scale), asked.width());
  int height = std::max(static_cast<int>(h * scale), asked.height());
  const QRect area = work_area(window);
  const int title = title_allowance(window);
  // The order decides who wins: the work area caps what the content asked for, and the window's
  // own minimum comes last, so it holds even where it exceeds the cap.
  width = std::min(width, area.width() - 20);
  height = std::min(height, area.height() - title - 10);
  width = std::max(width, window->minimumWidth());
  height = std::max(height, window->minimumHeight());
  const int x = area.left() + (area.width() - width) / 2;
  // The title allowance is shared out too: height 400 in an area 1032 high at scale 1.0 gives
  // (1032 - 400 - 32) / 2 = 300 below the area's top.
  const int y = area.top() + (area.height() - height - title) / 2;
  window->resize(width, height);
  window->move(x, y);
}

void refit(QWidget* window) {
  // Laying out may already have grown the window to its new minimum, down past the work area;
  // the move below brings such a window back up as well.
  settle_layout(window);
  const int asked = asked_size(window).height();
  const QRect area = work_area(window);
  const int title = title_allowance(window);
  if (asked > window->height()) {
    const int height = std::min(asked, area.height() - title - 10);
    if (height > window->height()) window->resize(window->width(), height);
  }
  // The inner min lifts a window that hangs too low: at y 700 with height 400 in an area from 0 to
  // 1032, scale 1.0, it moves to 590. The outer max comes last, so a window too tall for the area
  // still keeps its top edge inside.
  const int y =
      std::max(area.top(), std::min(window->y(), area.top() + area.height() - window->height() - title - 10));
  if (y != window->y()) window->move(window->x(), y);
}

}  // namespace telvane::gui
