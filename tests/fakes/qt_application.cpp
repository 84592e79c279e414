// One QApplication for the whole test program, made before the first test
// and destroyed after the last (the platform comes from QT_QPA_PLATFORM), and
// the watch over what keeps each test from ending.
#include "tests/fakes/hang_guard.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The window's type and caption, with those of the window it asks over.
std::string describe(const QWidget& window) {
  const auto one = [](const QWidget& shown) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> type(
        abi::__cxa_demangle(typeid(shown).name(), nullptr, nullptr, &status), &std::free);
    return std::string(type ? type.get() : typeid(shown).name()) + " \"" + shown.windowTitle().toStdString() + "\"";
  };
  const QWidget* owner = window.parentWidget();
  return one(window) + (owner ? " over " + one(*owner->window()) : std::string());
}

// The modal windows shown and the popup open.
std::vector<QWidget*> openModalWindows() {
  std::vector<QWidget*> open;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && window->isModal()) open.push_back(window);
  if (QWidget* popup = QApplication::activePopupWidget()) open.push_back(popup);
  return open;
}

std::string describe(const std::vector<QWidget*>& windows) {
  std::string text;
  for (const QWidget* window : windows) text += (text.empty() ? "" : "; ") + describe(*window);
  return (text.empty() ? std::string("no modal window") : text) + " (event loops nested: " +
         std::to_string(QThread::currentThread()->loopLevel()) + ")";
}

// Watches the test that runs for what keeps it from ending, from the event
// loop, which runs on in every modal window's loop and every wait. A modal
// window or popup that asks for longer than the hang guard keeps every wait
// beneath it from returning, whatever that wait's own guard: the test fails,
// naming what was open, and the watch closes it and every modal window or
// popup the test opens afterwards, so that its waits return and it ends by
// its own checks. A test still running after the hang guard is named on
// standard error with what is open, so that a program that ctest ends at its
// TIMEOUT says where it stood.
class HangWatch final : public QObject {
 public:
  HangWatch() {
    connect(&tick_, &QTimer::timeout, this, [this] { Check(); });
    tick_.start(1000);
  }

 private:
  void Check() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const Clock::time_point now = Clock::now();
    if (test != test_) {
      test_ = test;
      started_ = now;
      named_ = stuck_ = false;
      asking_.clear();
    }
    if (!test) return;
    const std::vector<QWidget*> open = openModalWindows();
    const auto isOpen = [&](const QWidget* window) { return std::find(open.begin(), open.end(), window) != open.end(); };
    std::erase_if(asking_, [&](const auto& entry) { return !entry.first || !isOpen(entry.first); });
    for (QWidget* window : open)
      if (std::none_of(asking_.begin(), asking_.end(), [&](const auto& entry) { return entry.first == window; }))
        asking_.emplace_back(window, now);
    const bool overdue = std::any_of(asking_.begin(), asking_.end(),
                                     [&](const auto& entry) { return now - entry.second >= qxtest::kHangGuard; });
    if (overdue && !stuck_) {
      stuck_ = true;
      ADD_FAILURE() << "a modal window asked for over " << qxtest::kHangGuard.count()
                    << " s (the hang guard), so no wait beneath it could return; closed, with those the test opens "
                       "after it: "
                    << describe(open);
    }
    if (stuck_) {
      for (QWidget* window : open) {
        window->close();
        if (window->isVisible()) window->hide();  // one that refuses to close ends its loop all the same
      }
    }
    if (!named_ && now - started_ >= qxtest::kHangGuard) {
      named_ = true;
      std::fprintf(stderr, "%s.%s still runs after %lld s (the hang guard): %s\n", test->test_suite_name(),
                   test->name(), static_cast<long long>(qxtest::kHangGuard.count()), describe(open).c_str());
    }
  }

  QTimer tick_;
  const ::testing::TestInfo* test_ = nullptr;  // the test seen last
  Clock::time_point started_;                  // first seen running
  bool named_ = false;                         // named as still running
  bool stuck_ = false;                         // a window of its asked past the hang guard
  std::vector<std::pair<QPointer<QWidget>, Clock::time_point>> asking_;  // open, since
};

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "qx-tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    watch_ = std::make_unique<HangWatch>();
  }
  void TearDown() override {
    watch_.reset();
    delete app_;
  }

 private:
  QApplication* app_ = nullptr;
  std::unique_ptr<HangWatch> watch_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
