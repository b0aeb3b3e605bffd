// Window placement on the offscreen screen: centring at a size, capped to the work area, and
// growing to fit content that grew.
#include <memory>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "gui/placement.h"
#include "window_kit.h"

namespace telvane::gui {
namespace {

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensure_application();
    window = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(window.get());
    block = new QWidget(window.get());
    block->setMinimumSize(100, 100);
    column->addWidget(block);
    area = work_area(window.get());
    title = static_cast<int>(32 * ui_scale(window.get()));
  }
  // The content now asks for this height (plus the layout's margins).
  void grow_content_to(int height) { block->setMinimumHeight(height); }

  std::unique_ptr<QWidget> window;
  QWidget* block = nullptr;
  QRect area;
  int title = 0;
};

TEST_F(PlacementTest, WorkAreaLeavesRoomForATaskBarWhenTheScreenHasNone) {
  ASSERT_TRUE(area.isValid());
  EXPECT_GE(ui_scale(window.get()), 1.0);
  // The offscreen screen reports no separate work area.
  const QRect screen = window->screen()->geometry();
  EXPECT_EQ(area, QRect(screen.left(), screen.top(), screen.width(), screen.height() - 48));
}

TEST_F(PlacementTest, CenterSizesAtLeastToTheContentAndCapsToTheWorkArea) {
  const double scale = ui_scale(window.get());
  struct Case {
    int w, h;     // asked at 100 %
    int content;  // height the content needs
    int want_w, want_h;
  } cases[] = {
      {300, 200, 100, static_cast<int>(300 * scale), static_cast<int>(200 * scale)},
      {300, 200, 350, static_cast<int>(300 * scale), -1},  // the content's own height wins
      {5000, 5000, 100, area.width() - 20, area.height() - title - 10},
  };
  for (const auto& c : cases) {
    grow_content_to(c.content);
    center(window.get(), c.w, c.h);
    const int want_h = c.want_h >= 0 ? c.want_h : window->sizeHint().height();
    EXPECT_EQ(window->width(), c.want_w) << c.w;
    EXPECT_EQ(window->height(), want_h) << c.w;
    EXPECT_EQ(window->x(), area.left() + (area.width() - window->width()) / 2) << c.w;
    EXPECT_EQ(window->y(), area.top() + (area.height() - window->height() - title) / 2) << c.w;
  }
}

TEST_F(PlacementTest, RefitGrowsOnlyWhenTheContentAsksForMoreAndKeepsTheWindowInside) {
  window->show();
  window->resize(400, 200);
  window->move(30, area.top() + area.height() - 260);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

  refit(window.get());  // fits: nothing moves
  EXPECT_EQ(window->pos(), QPoint(30, area.top() + area.height() - 260));
  EXPECT_EQ(window->size(), QSize(400, 200));

  grow_content_to(300);
  refit(window.get());
  const int asked = window->sizeHint().height();
  EXPECT_EQ(window->height(), asked);
  EXPECT_EQ(window->width(), 400);
  EXPECT_EQ(window->x(), 30);
  // Moved up just enough for the bottom to stay inside.
  EXPECT_EQ(window->y(), area.top() + area.height() - asked - title - 10);

  grow_content_to(5000);  // taller than the screen: capped, at the top of the work area
  window->setMaximumHeight(QWIDGETSIZE_MAX);
  refit(window.get());
  EXPECT_EQ(window->y(), area.top());
  EXPECT_EQ(window->x(), 30);
}

}  // namespace
}  // namespace telvane::gui
