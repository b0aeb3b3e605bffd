/*
 * Shows a window for working through phone calls, with a list of companies on one side and the
 * chosen company's card on the other. refresh() fills the list from the ledger, picking a row
 * loads card_, and save(), refuse() and report_wrong() write through con_ and then refresh the
 * list. The handlers share card_, chosen_number_ and con_; card_ can be dropped and con_ is
 * released on close, so both are checked before use. Queued reports are sent from a detached
 * thread with its own ledger connection, and the outcome returns through the host.
 */
#include "gui/call_helper.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>
#include <utility>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "app/stage_options.h"
#include "calls/feedback.h"
#include "gui/call_helper_host.h"
#include "gui/call_helper_text.h"
#include "gui/dialogs.h"
#include "gui/placement.h"
#include "store/db.h"
#include "store/reports.h"
#include "util/dates.h"
#include "util/text_util.h"

namespace telvane::gui {
namespace {

namespace text = call_helper_text;

constexpr const char* kFontFamily = "Noto Sans CJK KR";
constexpr const char* kMutedStyle = "color: #555;";
constexpr int kWrapWidth = 560;

// The size is passed along because a string_view need not end in a null character.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string s(const QString& t) { return t.toStdString(); }

QLabel* muted_label(const QString& t, QWidget* parent) {
  auto* label = new QLabel(t, parent);
  label->setStyleSheet(kMutedStyle);
  return label;
}

QLabel* wrapped_muted_label(QWidget* parent) {
  QLabel* label = muted_label({}, parent);
  // Without wrapping, a long text would raise the label's minimum width, and fit_details_width()
  // would widen the whole details side to match.
  label->setWordWrap(true);
  label->setMaximumWidth(kWrapWidth);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

QPushButton* button(const char* t, const char* name, QWidget* parent) {
  auto* b = new QPushButton(QString::fromUtf8(t), parent);
  b->setObjectName(QString::fromUtf8(name));
  b->setAutoDefault(false);
  return b;
}

// A text area `lines` lines high.
void set_lines_high(QPlainTextEdit* edit, int lines) {
  // The height is worked out from the font, so it follows the display scale. With 18 px line
  // spacing and 12 px of margins, three lines give 3 * 18 + 12 + 2 = 68 px.
  const QFontMetrics metrics(edit->font());
  const int margins = static_cast<int>(edit->document()->documentMargin() * 2) + edit->frameWidth() * 2 +
                      edit->contentsMargins().top() + edit->contentsMargins().bottom();
  edit->setFixedHeight(metrics.lineSpacing() * lines + margins + 2);
}

// The five views in the order offered.
constexpr std::string_view kViews[] = {calls::VIEW_UNCALLED, calls::VIEW_CALL_BACK_TODAY,
                                       calls::VIEW_NO_ANSWER, calls::VIEW_CALLED, calls::VIEW_ALL};

struct Column {
  const char* title;
  int width;
};
// The order must match the cells array in refresh(), which fills the columns by position. The name
// has to stay first and the number at kNumberColumn, because fit_columns() treats those two
// specially. The widths add up to 470.
constexpr Column kColumns[] = {{"상호", 140}, {"번호", 112}, {"출처", 72}, {"통화 결과", 66}, {"재통화", 80}};
constexpr int kListRows = 20;

// The company list: its columns keep their widths while the list is wide enough. A narrower list
// takes the room from the name first (down to half), then from the other columns (down to their
// headings); the number, what the caller dials, always stays whole. Cut texts show in full as
// tool tips.
constexpr int kNumberColumn = 1;

class CompanyTable final : public QTableWidget {
 public:
  CompanyTable(int columns, QWidget* parent) : QTableWidget(0, columns, parent) {}

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QTableWidget::resizeEvent(event);
    fit_columns();
  }

 private:
  // Starts from the full widths on each resize instead of the current ones, so columns that were
  // narrowed grow back when the list gets wider.
  void fit_columns() {
    const QFontMetrics metrics(horizontalHeader()->font());
    const int margins = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this) + 4;
    std::vector<int> widths, least;
    // Ends up as the number of pixels lacking: the columns need 470, so a viewport of 380 gives 90
    // and one of 500 gives -30, which means nothing has to shrink.
    int excess = -viewport()->width();
    for (std::size_t i = 0; i < std::size(kColumns); ++i) {
      widths.push_back(kColumns[i].width);
      const int heading = metrics.horizontalAdvance(QString::fromUtf8(kColumns[i].title)) + margins;
      // The number's least width is its full width, so it has nothing to give in the sharing
      // below. For the others the smaller value is taken, so a heading wider than its column does
      // not ask for more than the column has.
      least.push_back(i == kNumberColumn ? kColumns[i].width : std::min(kColumns[i].width, heading));
      excess += kColumns[i].width;
    }
    // The name first.
    const int from_name = std::clamp(excess, 0, widths[0] - std::max(least[0], widths[0] / 2));
    // If the name's heading fits in 70 px, the name can give at most 140 - 70 = 70. With 90
    // lacking it drops to 70 and 20 are left for the other columns; a negative excess is clamped
    // to 0 and leaves the name at 140.
    widths[0] -= from_name;
    excess -= from_name;
    int slack = 0;
    for (std::size_t i = 1; i < widths.size(); ++i) slack += widths[i] - least[i];
    if (excess > 0 && slack > 0) {  // then the others, each by its share of what it can give
      // With 20 px still lacking and 80 to give, the share is 0.25, so a column that can spare 32
      // loses 8. The loss is rounded up so that fractions do not leave the row a few pixels too
      // wide. The cap at 1 keeps each column at or above its least width, even if the row then
      // still does not fit.
      const double share = std::min(1.0, static_cast<double>(excess) / slack);
      for (std::size_t i = 1; i < widths.size(); ++i)
        widths[i] -= static_cast<int>(std::ceil((widths[i] - least[i]) * share));
    }
    for (std::size_t i = 0; i < widths.size(); ++i) setColumnWidth(static_cast<int>(i), widths[i]);
  }
};

}  // namespace

CallHelper::CallHelper(CallHelperHost& host, Dialogs& dialogs, QWidget* owner)
    : QWidget(owner, Qt::Window), host_(host), dialogs_(dialogs) {
  // Qt deletes the window once it is closed, so it must be created with new and not be used by its
  // owner afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("CallHelper"));
  setWindowTitle(QStringLiteral("Telvane - 통화 도우미"));
  QFont font(QString::fromUtf8(kFontFamily));
  font.setPointSize(10);
  setFont(font);
  // Opened before the first refresh(), which does nothing without it. This is outside guarded(),
  // so a ledger that cannot be opened makes the constructor throw instead of showing an empty
  // window.
  con_.emplace(store::connect(host_.config().db_path));
  build();
  setMinimumSize(980, 640);
  center(this, 1080, 700);
  // If only the list fails to load, the error is reported and the window still opens.
  guarded([this] { refresh(); });
}

CallHelper::~CallHelper() { con_.reset(); }

void CallHelper::closeEvent(QCloseEvent* event) {
  // Releases the ledger at once, since the deletion that follows a close is deferred. Handlers
  // that reach the ledger test con_ first, as one could still run in between.
  con_.reset();
  event->accept();
}

void CallHelper::build() {
  auto* root = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("보기"), this));
  view_ = new QComboBox(this);
  view_->setObjectName(QStringLiteral("view"));
  for (std::string_view v : kViews) view_->addItem(q(v));
  top->addWidget(view_);
  top->addSpacing(12);
  top->addWidget(new QLabel(QStringLiteral("상호 찾기"), this));
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("search"));
  search_->setMinimumWidth(200);
  top->addWidget(search_);
  top->addSpacing(12);
  count_ = muted_label(QStringLiteral("0곳"), this);
  count_->setObjectName(QStringLiteral("count"));
  top->addWidget(count_);
  top->addStretch(1);
  root->addLayout(top);

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(build_list_side());
  // The details scroll rather than squeeze when a large scale leaves too little height.
  details_ = new QScrollArea(this);
  details_->setWidgetResizable(true);
  details_->setFrameShape(QFrame::NoFrame);
  details_->setWidget(build_details_side());
  // Needs the widget set just above, because it measures details_->widget().
  fit_details_width();
  split->addWidget(details_);
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
  split->setChildrenCollapsible(false);
  // Splits the initial width of 1080 into 432 and 648, the same 2 to 3 as the stretch factors.
  split->setSizes({2 * 1080 / 5, 3 * 1080 / 5});
  root->addWidget(split, 1);

  // Connected last: adding the first item to the combo box already changes its index, and
  // refresh() would then run before the table exists.
  connect(view_, &QComboBox::currentIndexChanged, this, [this] { guarded([this] { refresh(); }); });
  connect(search_, &QLineEdit::returnPressed, this, [this] { guarded([this] { refresh(); }); });
}

QWidget* CallHelper::build_list_side() {
  table_ = new CompanyTable(static_cast<int>(std::size(kColumns)), this);
  table_->setObjectName(QStringLiteral("companies"));
  QStringList headers;
  for (const Column& c : kColumns) headers << QString::fromUtf8(c.title);
  table_->setHorizontalHeaderLabels(headers);
  for (int i = 0; i < table_->columnCount(); ++i) table_->setColumnWidth(i, kColumns[i].width);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->setVisible(false);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 8);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A bar that came and went with the number of rows would change the viewport width, and the
  // columns would be fitted anew between one view and the next.
  table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  table_->setMinimumWidth(280);
  table_->setMinimumHeight(table_->verticalHeader()->defaultSectionSize() * 8);
  // About twenty rows when the window leaves room for them.
  table_->resize(table_->width(), table_->verticalHeader()->defaultSectionSize() * kListRows);
  connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { guarded([this] { choose_row(); }); });
  return table_;
}

QWidget* CallHelper::build_details_side() {
  auto* side = new QWidget(this);
  auto* box = new QVBoxLayout(side);
  box->setContentsMargins(8, 0, 0, 0);

  heading_ = new QLabel(q(text::NO_COMPANY_HEADING), side);
  heading_->setObjectName(QStringLiteral("heading"));
  QFont title(QString::fromUtf8(kFontFamily));
  title.setPointSize(13);
  title.setBold(true);
  heading_->setFont(title);
  box->addWidget(heading_);
  info_ = wrapped_muted_label(side);
  info_->setObjectName(QStringLiteral("info"));
  box->addWidget(info_);

  auto* numbers_frame = new QGroupBox(QStringLiteral("번호와 출처 (출처 증빙)"), side);
  auto* numbers_box = new QVBoxLayout(numbers_frame);
  // Left empty here; choose_company() puts one radio button into it for each number of the card.
  number_choices_ = new QVBoxLayout;
  numbers_box->addLayout(number_choices_);
  // Separate groups for numbers and results let one button be checked in each; a group only
  // manages its buttons and does not place them in the layout.
  numbers_ = new QButtonGroup(this);
  evidence_ = new QPlainTextEdit(numbers_frame);
  evidence_->setObjectName(QStringLiteral("evidence"));
  evidence_->setReadOnly(true);
  evidence_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  evidence_->setFrameShape(QFrame::NoFrame);
  evidence_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #fafafa; }"));
  set_lines_high(evidence_, 3);
  numbers_box->addWidget(evidence_);
  auto* number_buttons = new QHBoxLayout;
  QPushButton* open_url = button("번호가 나온 곳 열기", "open_url", numbers_frame);
  QPushButton* open_evidence = button("본인 확인 근거 열기", "open_evidence", numbers_frame);
  QPushButton* copy_number = button("번호 복사", "copy_number", numbers_frame);
  report_button_ = button("오판 신고", "report", numbers_frame);
  number_buttons->addWidget(open_url);
  number_buttons->addWidget(open_evidence);
  number_buttons->addWidget(copy_number);
  number_buttons->addStretch(1);
  number_buttons->addWidget(report_button_);
  numbers_box->addLayout(number_buttons);
  box->addWidget(numbers_frame);

  auto* script_frame = new QGroupBox(QStringLiteral("통화 안내 문구 (고쳐 써도 됩니다)"), side);
  auto* script_box = new QHBoxLayout(script_frame);
  script_ = new QPlainTextEdit(script_frame);
  script_->setObjectName(QStringLiteral("script"));
  script_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  set_lines_high(script_, 4);
  script_box->addWidget(script_, 1);
  QPushButton* copy_script = button("문구 복사", "copy_script", script_frame);
  script_box->addWidget(copy_script, 0, Qt::AlignTop);
  box->addWidget(script_frame);

  auto* result_frame = new QGroupBox(QStringLiteral("통화 결과"), side);
  auto* result_box = new QVBoxLayout(result_frame);
  auto* choices = new QHBoxLayout;
  results_ = new QButtonGroup(this);
  for (std::size_t i = 0; i < 5; ++i) {
    // The label is also the value: chosen_result() reads the button's text back and save() records
    // it, so the text must stay exactly the entry in calls::RESULTS.
    auto* choice = new QRadioButton(q(calls::RESULTS[i]), result_frame);
    choice->setObjectName(QStringLiteral("result_%1").arg(i));
    results_->addButton(choice);
    choices->addWidget(choice);
  }
  choices->addStretch(1);
  result_box->addLayout(choices);

  auto* entry_row = new QHBoxLayout;
  auto* fields = new QVBoxLayout;
  auto* memo_row = new QHBoxLayout;
  memo_row->addWidget(new QLabel(QStringLiteral("메모"), result_frame));
  memo_ = new QLineEdit(result_frame);
  memo_->setObjectName(QStringLiteral("memo"));
  memo_row->addWidget(memo_, 1);
  fields->addLayout(memo_row);
  auto* date_row = new QHBoxLayout;
  date_row->addWidget(new QLabel(QStringLiteral("재통화일"), result_frame));
  next_call_ = new QLineEdit(result_frame);
  next_call_->setObjectName(QStringLiteral("next_call"));
  next_call_->setPlaceholderText(QStringLiteral("2026-11-05"));
  // Measured with a sample date in the current font, plus some room for the frame, so a full date
  // fits at other font sizes too.
  next_call_->setFixedWidth(next_call_->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 24);
  date_row->addWidget(next_call_);
  QPushButton* tomorrow = button("내일", "in_1_day", result_frame);
  QPushButton* in_three = button("3일 뒤", "in_3_days", result_frame);
  QPushButton* in_week = button("1주 뒤", "in_7_days", result_frame);
  QPushButton* clear_date = button("지움", "clear_date", result_frame);
  for (QPushButton* b : {tomorrow, in_three, in_week, clear_date}) date_row->addWidget(b);
  date_row->addStretch(1);
  fields->addLayout(date_row);
  entry_row->addLayout(fields, 1);
  QPushButton* save = button("저장", "save", result_frame);
  save->setStyleSheet(QStringLiteral("QPushButton { padding: 8px 12px; }"));
  entry_row->addWidget(save, 0, Qt::AlignBottom);
  result_box->addLayout(entry_row);

  auto* refusal_row = new QHBoxLayout;
  refusal_row->addWidget(muted_label(QStringLiteral("상대가 연락을 원하지 않으면 →"), result_frame));
  refusal_row->addStretch(1);
  QPushButton* refuse = button("연락 거부 (즉시 제외)", "refuse", result_frame);
  refuse->setFlat(true);
  refuse->setStyleSheet(
      QStringLiteral("QPushButton { color: white; background: #c01c28; border: none; padding: 8px 12px; }"
                     "QPushButton:pressed { background: #a51d2d; }"));
  refusal_row->addWidget(refuse);
  result_box->addLayout(refusal_row);
  box->addWidget(result_frame);

  history_ = wrapped_muted_label(side);
  history_->setObjectName(QStringLiteral("history"));
  box->addWidget(history_);
  message_ = new QLabel(side);
  message_->setObjectName(QStringLiteral("message"));
  message_->setStyleSheet(QStringLiteral("color: #1a5fb4;"));
  message_->setWordWrap(true);
  box->addWidget(message_);

  connect(numbers_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton* b, bool on) {
    // A switch from one number to another fires twice, once for the button going off and once for
    // the one coming on; only the second names the new number.
    if (!on) return;
    // The number comes from the property set in choose_company(), because the label is made for
    // reading and need not equal the stored number.
    chosen_number_ = b->property("number").toString().toStdString();
    guarded([this] { fill(); });
  });
  connect(open_url, &QPushButton::clicked, this, [this] { guarded([this] { open_address(false); }); });
  connect(open_evidence, &QPushButton::clicked, this, [this] { guarded([this] { open_address(true); }); });
  connect(copy_number, &QPushButton::clicked, this, [this] { guarded([this] { this->copy_number(); }); });
  connect(report_button_, &QPushButton::clicked, this, [this] { guarded([this] { report_wrong(); }); });
  connect(copy_script, &QPushButton::clicked, this, [this] { guarded([this] { this->copy_script(); }); });
  connect(tomorrow, &QPushButton::clicked, this, [this] { set_call_back_days(1); });
  connect(in_three, &QPushButton::clicked, this, [this] { set_call_back_days(3); });
  connect(in_week, &QPushButton::clicked, this, [this] { set_call_back_days(7); });
  connect(clear_date, &QPushButton::clicked, this, [this] { next_call_->clear(); });
  connect(save, &QPushButton::clicked, this, [this] { guarded([this] { this->save(); }); });
  connect(refuse, &QPushButton::clicked, this, [this] { guarded([this] { this->refuse(); }); });
  return side;
}

// Qt does not support exceptions passing through its event loop, so handlers that touch the ledger
// or the card run in here and a failure goes to the host. Whatever a handler did before it threw
// stays done.
template <class F>
void CallHelper::guarded(F&& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    host_.report_error(e);
  }
}

void CallHelper::refresh() {
  if (!con_) return;
  const std::string filter(util::trim(s(search_->text())));
  // The text of the chosen view is itself the key passed to call_list(), so the entries of kViews
  // cannot be reworded for display alone.
  rows_ = calls::call_list(*con_, s(view_->currentText()), {}, filter);
  // Replacing the rows is no choice of the user's: the details stay.
  const QSignalBlocker quiet(table_);
  table_->clearSelection();
  // Going through zero rows drops the old items, which the table owns, before the new ones are
  // set.
  table_->setRowCount(0);
  table_->setRowCount(static_cast<int>(rows_.size()));
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    const calls::CallListRow& row = rows_[static_cast<std::size_t>(r)];
    // Same order as kColumns.
    const std::string* cells[] = {&row.name, &row.number, &row.src, &row.call_result, &row.next_call};
    for (int c = 0; c < 5; ++c) {
      auto* item = new QTableWidgetItem(q(*cells[c]));
      item->setToolTip(item->text());  // in full where the column cuts it short
      // Each cell carries the company id, so choose_row() can take it from whichever selected cell
      // comes first and does not depend on the row's position in rows_.
      item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(row.id));
      table_->setItem(r, c, item);
    }
  }
  count_->setText(QStringLiteral("%1곳").arg(rows_.size()));
}

void CallHelper::choose_row() {
  const QList<QTableWidgetItem*> picked = table_->selectedItems();
  // A cleared selection keeps the details as they are, along with what the user has typed there.
  if (picked.isEmpty()) return;
  choose_company(picked.front()->data(Qt::UserRole).toLongLong());
}

// Loads the card into a local first, so a company that has vanished, or an exception while
// loading, leaves the shown card and its fields untouched. After that the order matters: the
// number is chosen before fill() uses it, and the width is measured once the new rows are in.
void CallHelper::choose_company(std::int64_t id) {
  if (!con_) return;
  calls::Card loaded = calls::card(*con_, id);
  if (loaded.empty()) return;  // gone since the last refresh
  card_ = std::move(loaded);
  heading_->setText(q(card_->name));
  info_->setText(q(text::info(*card_)));

  // buttons() returns a copy of the list, so removing and deleting buttons inside the loop does
  // not disturb it.
  for (QAbstractButton* old : numbers_->buttons()) {
    numbers_->removeButton(old);
    delete old;
  }
  // Set by hand because the group's signals are blocked below, so checking the first button does
  // not reach the handler that would set it.
  chosen_number_ = card_->numbers.empty() ? std::string() : card_->numbers.front().number;
  {
    // Keeps setChecked() from triggering fill() halfway through; the one call at the end does it
    // for the finished card.
    const QSignalBlocker quiet(numbers_);
    for (std::size_t i = 0; i < card_->numbers.size(); ++i) {
      const calls::CardNumber& n = card_->numbers[i];
      auto* choice = new QRadioButton(q(text::number_label(n)));
      choice->setObjectName(QStringLiteral("number_%1").arg(i));
      choice->setProperty("number", q(n.number));
      numbers_->addButton(choice);
      // The layout gives the button its parent. Shown before this step, it would open as a window
      // of its own.
      number_choices_->addWidget(choice);
      choice->show();  // now, so the layout below counts it at once
      if (i == 0) choice->setChecked(true);
    }
  }

  // An exclusive group does not let its checked button be unchecked, so the rule is lifted while
  // the last company's result is cleared.
  results_->setExclusive(false);
  for (QAbstractButton* b : results_->buttons()) b->setChecked(false);
  results_->setExclusive(true);
  memo_->clear();
  // The stored call-back date is put back into the field, so a save that leaves it alone passes
  // the same date on again; the memo starts empty.
  next_call_->setText(q(card_->next_call));
  history_->setText(q(text::history(*card_)));
  fill();
  fit_details_width();
}

void CallHelper::fit_details_width() {
  // The details get the width their rows need (the number lines are long) and the list gives
  // way, so the details scroll only up and down.
  QWidget* side = details_->widget();
  // Brings the layout up to date with number rows just added or deleted, so that the size hint
  // below counts them.
  if (side->layout()) side->layout()->activate();
  const int bar = details_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, details_);
  const QSize least = side->minimumSizeHint();
  // Room for the vertical bar is included: rows needing 600 px and a 14 px bar give 614, so the
  // bar's appearance does not force sideways scrolling.
  details_->setMinimumWidth(least.width() + bar);
  // Nor may the scrolled details be pressed below their own height, not even until the scroll
  // area takes in their new size.
  side->setMinimumHeight(least.height());
  if (side->height() < least.height()) side->resize(side->width(), least.height());
}

// Handlers ask for the entry each time and do not keep it, since choose_company() replaces card_
// and forget_company() drops it. Null when no card is loaded.
const calls::CardNumber* CallHelper::chosen() const {
  return card_ ? text::chosen_entry(*card_, chosen_number_) : nullptr;
}

// Writes the script anew from the settings and the chosen number, so changes the user made to the
// text are lost when another number or company is picked. Without a chosen number both texts are
// emptied.
void CallHelper::fill() {
  const calls::CardNumber* n = chosen();
  if (!n) {
    evidence_->clear();
    script_->clear();
    return;
  }
  const store::Config& cfg = host_.config();
  evidence_->setPlainText(q(text::evidence(*n)));
  script_->setPlainText(q(
      calls::script_text(cfg.call_script, cfg.my_company, cfg.my_name, n->number, n->src, cfg.call_purpose)));
}

// Counts from today, not from the date already in the field, which is replaced: on 2026-11-05 the
// button for three days gives 2026-11-08.
void CallHelper::set_call_back_days(int days) { next_call_->setText(q(util::add_days(util::today(), days))); }

void CallHelper::open_address(bool evidence) {
  const calls::CardNumber* n = chosen();
  // With no number chosen the address is empty, so that case ends in the same message as a number
  // without a usable address.
  const std::string address = n ? text::web_address(evidence ? n->evidence_url : n->url) : std::string();
  const QUrl url(q(address));
  if (address.empty() || !is_web_address(url)) {
    say("열 수 있는 주소가 없습니다.");
    return;
  }
  dialogs_.open_url(url);
}

void CallHelper::copy_number() {
  const calls::CardNumber* n = chosen();
  if (!n) {
    say("먼저 왼쪽 목록에서 업체와 번호를 고르세요.");
    return;
  }
  QGuiApplication::clipboard()->setText(q(n->number));
  say(fmt::format("번호를 복사했습니다: {}", n->number));
}

void CallHelper::copy_script() {
  // Takes the text from the field, so the user's own wording is what gets copied.
  QGuiApplication::clipboard()->setText(script_->toPlainText().trimmed());
  say("통화 안내 문구를 복사했습니다.");
}

std::string CallHelper::chosen_result() const {
  QAbstractButton* picked = results_->checkedButton();
  return picked ? s(picked->text()) : std::string();
}

// Input is checked before anything is written: a missing result or a malformed date returns with a
// message and leaves the ledger as it was. Only after the call is recorded does the question of a
// report come up, so declining it does not undo the record.
void CallHelper::save() {
  if (!card_ || !con_) return;
  const std::string result = chosen_result();
  if (result.empty()) {
    say("통화 결과를 고르세요.");
    return;
  }
  const std::string next_call(util::trim(s(next_call_->text())));
  // An empty date is allowed and means no call-back date is passed; otherwise only the written
  // form is checked here.
  if (!next_call.empty() && !text::is_date_shape(next_call)) {
    say("재통화일은 2026-11-05처럼 적어 주세요.");
    return;
  }
  const store::Config& cfg = host_.config();
  calls::RecordCallOptions options;
  if (const calls::CardNumber* n = chosen()) options.number = n->number;
  options.memo = std::string(util::trim(s(memo_->text())));
  options.next_call = next_call;
  options.source = std::string(calls::SOURCE_SCREEN);
  options.search_min_days = cfg.search_min_days;
  const calls::CallOutcome outcome = calls::record_call(*con_, card_->id, result, options);

  bool reported = false;
  // Set by record_call() when the outcome gives reason for a report. With "always" it is queued
  // unasked, with "never" it is dropped without a row, and any other setting asks the user.
  if (outcome.feedback) {
    bool wanted = false;
    if (cfg.feedback == "always") {
      wanted = true;
    } else if (cfg.feedback != "never") {
      wanted = dialogs_.ask_yes_no(this, q(text::feedback_question(outcome.feedback->kind)), Answer::no);
    }
    if (wanted) {
      calls::feedback::queue(*con_, card_->id, outcome.feedback->number, outcome.feedback->kind,
                             outcome.feedback->info);
      reported = true;
    }
  }
  say(text::save_message(card_->name, outcome.result, outcome.removed, reported));
  // Comes after queue(), because the background thread reads the waiting reports through its own
  // connection and has to find this one there.
  if (reported) send_reports_in_background();
  // Only the list is reloaded; card_ stays, so the user can go on with the same company.
  refresh();
}

// Removes the chosen number for good, in three steps the user can still stop: choosing a number,
// picking a kind from the menu and confirming the question. Nothing is written before the
// confirmation.
void CallHelper::report_wrong() {
  const calls::CardNumber* n = chosen();
  if (!card_ || !n || !con_) {
    say("먼저 왼쪽 목록에서 업체와 번호를 고르세요.");
    return;
  }
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("report_menu"));
  for (const auto& [kind, help] : calls::feedback::KIND_HELP) {
    QAction* entry = menu.addAction(q(text::report_menu_label(kind, help)));
    // The kind travels as data because the visible label also contains the help text.
    entry->setData(q(kind));
  }
  QAction* picked = dialogs_.pop_up(menu, QCursor::pos());
  if (!picked) return;
  const std::string kind = s(picked->data().toString());
  // Copies, so the steps and messages below do not depend on card_ or on the entry `n` points to.
  const std::string name = card_->name;
  const std::string number = n->number;
  const std::int64_t id = card_->id;
  if (!dialogs_.ask_yes_no(this, q(text::report_question(name, number, kind)), Answer::no)) return;

  const store::Config& cfg = host_.config();
  calls::feedback::ReportOutcome outcome;
  // A refusal is an answer for the user and is shown in the window; other exceptions go on to
  // guarded() and the host.
  try {
    outcome = calls::feedback::report_wrong(*con_, id, number, kind, cfg.search_min_days);
  } catch (const calls::feedback::ReportError& refused) {
    say(refused.what());
    return;
  }
  // report_wrong() queues the report whatever the setting says, so "never" has to be applied
  // afterwards by taking this number's waiting reports out of the queue. Any other setting sends
  // without a further question, since the user has just confirmed the report.
  if (cfg.feedback != "never") {
    send_reports_in_background();
  } else {
    // The user wants nothing sent: the report stays on this PC only.
    for (const calls::feedback::Report& r : calls::feedback::pending(*con_))
      if (r.company_id == id && r.number == number)
        store::set_report_state(*con_, r.id, calls::feedback::NOT_SENT);
  }
  say(fmt::format("{} {}: '{}'(으)로 지웠습니다 (상태: {}).", name, number, kind,
                  store::status_label(outcome.status)));
  // The card still lists the number just removed, so it is dropped and a company must be picked
  // again before the next action.
  forget_company();
  refresh();
}

// Needs no result button, as the refusal is itself the result. Unlike save(), it passes no
// call-back date, and it drops the card afterwards.
void CallHelper::refuse() {
  if (!card_ || !con_) return;
  const std::string name = card_->name;
  if (!dialogs_.ask_yes_no(this, q(text::refusal_question(name)), Answer::no)) return;
  calls::RecordCallOptions options;
  if (const calls::CardNumber* n = chosen()) options.number = n->number;
  options.memo = std::string(util::trim(s(memo_->text())));
  options.source = std::string(calls::SOURCE_SCREEN);
  options.search_min_days = host_.config().search_min_days;
  calls::record_call(*con_, card_->id, calls::REFUSED, options);
  say(fmt::format("{}: 연락 거부로 표시하고 제외했습니다.", name));
  forget_company();
  refresh();
}

// With card_ empty, chosen() gives null and save(), refuse() and report_wrong() stop at their
// first check until choose_company() loads another card.
void CallHelper::forget_company() {
  card_.reset();
  heading_->setText(q(text::NO_COMPANY_HEADING));
}

// The thread can outlive this call and the window, so it gets copies of the path and the options
// and no plain pointer to the window. It opens its own connection because con_ belongs to the
// window and is released on close.
void CallHelper::send_reports_in_background() {
  const std::filesystem::path ledger = host_.config().db_path;
  const calls::feedback::FlushOptions options = app::flush_options(host_.config());
  CallHelperHost* host = &host_;
  QPointer<CallHelper> self(this);
  // The window may close meanwhile: the sending finishes and its message goes nowhere.
  std::thread([ledger, options, host, self] {
    text::FlushSummary counts;
    try {
      SQLite::Database con = store::connect(ledger);
      // No engine is passed, so flush() builds its own client from options.server if there is
      // something to send.
      const calls::feedback::FlushCounts c = calls::feedback::flush(con, options);
      counts = {c.sent, c.failed, c.local};
    } catch (const std::exception&) {
      // A ledger that cannot be opened is counted as one failure, so the user still gets a
      // message.
      counts.failed += 1;
    }
    // The window is touched only inside the posted function, and `self` is tested there, right
    // before use, because the window may close between the posting and the running.
    host->post([self, counts] {
      if (self) self->say(std::string(text::flush_message(counts)));
    });
  }).detach();
}

void CallHelper::say(const std::string& t) { message_->setText(q(t)); }

}  // namespace telvane::gui
