// Test doubles of the window's outside world: scripted dialogs that log
// every call, and a clock that stands still until told otherwise.
#ifndef TESTS_APP_FAKES_H_
#define TESTS_APP_FAKES_H_

#include <gtest/gtest.h>

#include <QStringList>
#include <deque>
#include <optional>

#include "app/window/dialogs.h"
#include "platform/clock.h"
#include "platform/sysutils.h"

namespace app_test {

class TFakeDialogs : public app::TDialogs {
 public:
  void Message(QWidget*, const QString& text) override {
    log << QStringLiteral("message:") + text;
  }
  void Information(QWidget*, const QString& text) override {
    log << QStringLiteral("information:") + text;
  }
  bool Confirm(QWidget*, const QString& text) override {
    log << QStringLiteral("confirm:") + text;
    if (confirm_answers.empty()) {
      ADD_FAILURE() << "unexpected confirmation: " << text.toStdString();
      return false;
    }
    bool answer = confirm_answers.front();
    confirm_answers.pop_front();
    return answer;
  }
  // Answers from `save_questions`; an empty queue is a test fault and
  // answers Cancelar.
  app::TSaveAnswer AskSave(QWidget*, const QString& text) override {
    log << QStringLiteral("ask:") + text;
    if (save_questions.empty()) {
      ADD_FAILURE() << "unexpected question: " << text.toStdString();
      return app::saCancel;
    }
    const app::TSaveAnswer answer = save_questions.front();
    save_questions.pop_front();
    return answer;
  }
  // Answers from `passwords`: a text is typed and Ok pressed, nullopt is
  // Cancel; an empty queue is a test fault and answers Cancel.
  bool PasswordQuery(QWidget*, const QString& caption, const QString&,
                     QString& value) override {
    log << QStringLiteral("password:") + caption;
    if (passwords.empty()) {
      ADD_FAILURE() << "unexpected password dialog";
      return false;
    }
    const bool ok = passwords.front().has_value();
    if (ok) value = *passwords.front();
    passwords.pop_front();
    return ok;
  }
  // Answers from `save_answers` (nullopt: cancelled; empty queue: cancelled).
  std::optional<QString> SaveFileName(QWidget*, const QString& suggested,
                                      const QString& filter) override {
    log << QStringLiteral("save:") + suggested + QStringLiteral(":") + filter;
    if (save_answers.empty()) return std::nullopt;
    if (!save_answers.front()) {
      save_answers.pop_front();
      return std::nullopt;
    }
    QString answer = *save_answers.front();
    save_answers.pop_front();
    return answer;
  }
  void ShowException(QWidget*, const QString& message) override {
    log << QStringLiteral("error:") + message;
  }
  bool ShellOpen(QWidget*, const QString& verb,
                 const QString& target) override {
    log << QStringLiteral("open:") + verb + QStringLiteral(":") + target;
    return true;
  }

  QStringList log;
  std::deque<bool> confirm_answers;
  std::deque<app::TSaveAnswer> save_questions;
  std::deque<std::optional<QString>> passwords;
  std::deque<std::optional<QString>> save_answers;
};

class TFixedClock : public platform::TClock {
 public:
  platform::TDateTime Now() const override { return now; }
  // Sets the date and time; `msec` may be fractional for sub-millisecond
  // instants.
  void Set(int year, int month, int day, int hour, int minute, int second,
           double msec = 0) {
    now = platform::EncodeDate(year, month, day) +
          (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) /
              86400000.0;
  }
  platform::TDateTime now = 45366.5;  // 15/03/2024 12:00:00
};

}  // namespace app_test

#endif  // TESTS_APP_FAKES_H_
