#pragma once
// The call helper: the companies to phone on the left, the chosen one's numbers, where they were
// found, a call script and the call-result controls on the right. Every window keeps its own
// ledger connection for its lifetime; all ledger work goes through the call records and reports.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include <SQLiteCpp/Database.h>

#include "calls/calls.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QVBoxLayout;

namespace telvane::gui {

class CallHelperHost;
class Dialogs;

class CallHelper : public QWidget {
  Q_OBJECT

 public:
  // A top-level, non-modal window owned by `owner`; it deletes itself when closed. Its questions,
  // menus and browser hand-offs go through `dialogs`.
  CallHelper(CallHelperHost& host, Dialogs& dialogs, QWidget* owner = nullptr);
  ~CallHelper() override;

  // The company shown in the details, 0 for none.
  std::int64_t current_company() const { return card_ ? card_->id : 0; }
  bool has_ledger() const { return con_.has_value(); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build();
  QWidget* build_list_side();
  QWidget* build_details_side();

  void refresh();
  void choose_row();
  void choose_company(std::int64_t id);
  void fill();
  void fit_details_width();
  void set_call_back_days(int days);
  void open_address(bool evidence);
  void copy_number();
  void copy_script();
  void save();
  void report_wrong();
  void refuse();
  void forget_company();
  void send_reports_in_background();
  void say(const std::string& text);
  // Runs a handler; errors other than input problems go to the host's error handler.
  template <class F>
  void guarded(F&& handler);

  const calls::CardNumber* chosen() const;
  std::string chosen_result() const;

  CallHelperHost& host_;
  Dialogs& dialogs_;
  std::optional<SQLite::Database> con_;
  std::vector<calls::CallListRow> rows_;
  std::optional<calls::Card> card_;
  std::string chosen_number_;

  QComboBox* view_ = nullptr;
  QLineEdit* search_ = nullptr;
  QLabel* count_ = nullptr;
  QTableWidget* table_ = nullptr;
  QScrollArea* details_ = nullptr;
  QLabel* heading_ = nullptr;
  QLabel* info_ = nullptr;
  QVBoxLayout* number_choices_ = nullptr;
  QButtonGroup* numbers_ = nullptr;
  QPlainTextEdit* evidence_ = nullptr;
  QPushButton* report_button_ = nullptr;
  QPlainTextEdit* script_ = nullptr;
  QButtonGroup* results_ = nullptr;
  QLineEdit* memo_ = nullptr;
  QLineEdit* next_call_ = nullptr;
  QLabel* history_ = nullptr;
  QLabel* message_ = nullptr;
};

}  // namespace telvane::gui
