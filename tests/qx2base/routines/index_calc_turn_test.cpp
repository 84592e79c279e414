// The program's claims on a calculation and its turn to calculate: one run
// at a time across threads, a wait that can be stopped and lets the main
// thread's events through, and a run asked inside the holder's own events.
#include "qx2base/routines/un_IndexCalcTurn.h"
#include "tests/fakes/hang_guard.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

TEST(IndexCalcClaim, HeldWhileAnyClaimLives) {
  EXPECT_FALSE(TIndexCalcClaim::Held());
  {
    const TIndexCalcClaim download;
    EXPECT_TRUE(TIndexCalcClaim::Held());
    {
      const TIndexCalcClaim dialog;
      EXPECT_TRUE(TIndexCalcClaim::Held());
    }
    EXPECT_TRUE(TIndexCalcClaim::Held()) << "the download's claim still stands";
  }
  EXPECT_FALSE(TIndexCalcClaim::Held());
}

// A worker holds the turn until told to let go.
class HeldByAWorker {
 public:
  HeldByAWorker()
      : Worker([this] {
          const TIndexCalcTurn turn;
          Taken.set_value();
          Release.get_future().wait();
        }) {
    Taken.get_future().wait();
  }
  ~HeldByAWorker() {
    LetGo();
    Worker.join();
  }
  void LetGo() {
    if (!Released.exchange(true)) Release.set_value();
  }

 private:
  std::promise<void> Taken, Release;
  std::atomic<bool> Released{false};
  std::thread Worker;
};

TEST(IndexCalcTurn, ASecondRunWaitsForTheFirstWithTheEventsFlowing) {
  HeldByAWorker first;
  bool eventCame = false, released = false;
  QTimer::singleShot(10, [&] { eventCame = true; });
  QTimer::singleShot(50, [&] {
    released = true;
    first.LetGo();
  });
  const TIndexCalcTurn second;
  EXPECT_TRUE(second.Taken());
  EXPECT_TRUE(released) << "taken while the first held it";
  EXPECT_TRUE(eventCame) << "the main thread's events waited with it";
}

TEST(IndexCalcTurn, AWaitStoppedEndsWithoutTheTurn) {
  HeldByAWorker first;
  int asked = 0;
  const TIndexCalcTurn stopped([&] { return ++asked >= 3; });
  EXPECT_FALSE(stopped.Taken());
  EXPECT_EQ(asked, 3);
  // The first still holds it: a run on another thread finds it taken.
  std::atomic<bool> stillHeld{false};
  std::thread([&] { stillHeld = !TIndexCalcTurn([] { return true; }).Taken(); }).join();
  EXPECT_TRUE(stillHeld);
}

TEST(IndexCalcTurn, ARunAskedInsideTheHoldersOwnEventsFailsSayingWhy) {
  std::optional<TIndexCalcTurn> first(std::in_place);
  try {
    const TIndexCalcTurn nested;
    ADD_FAILURE() << "a nested run took the turn";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "另一个指标计算正在进行中，请在它结束后再计算");
  }
  // Released, the turn is free for the next run, on any thread.
  first.reset();
  std::atomic<bool> taken{false};
  std::thread([&] { taken = TIndexCalcTurn().Taken(); }).join();
  EXPECT_TRUE(taken);
}

}  // namespace
