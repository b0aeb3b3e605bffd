#pragma once
// Where the program's windows go: work area, display scale, centring and growing to fit.
#include <QRect>

class QWidget;

namespace telvane::gui {

// The window's screen minus the task bar; (0, 0, width, height − 48) when the screen has no
// separate work area.
QRect work_area(const QWidget* window);

// Display scale beyond what Qt already applies through the device pixel ratio: logical dots per
// inch over 96, never below 1.0.
double ui_scale(const QWidget* window);

// Sizes the window to w × h (at 100 % scale, grown to what the content asks for, kept inside the
// work area) and centres it there.
void center(QWidget* window, int w, int h);

// Grows the window when its content now asks for more height than it has, keeping width and x,
// and moves it up where its bottom would leave the work area.
void refit(QWidget* window);

}  // namespace telvane::gui
