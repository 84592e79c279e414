// A box asked over a window that goes while the box asks (a window that
// deletes itself on close): what the box is once its owner has gone, and its
// answer; whether the owner lasted until the box's caller had returned.
#pragma once

#include "platform/ui/messages.h"
#include "tests/fakes/hang_guard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <functional>

namespace qxtest {

// The box that asked once its owner had closed for good or been destroyed.
struct BoxAfterItsOwner {
  bool OwnerWent = false;              // the owner closed for good (hid) or was destroyed while the box asked
  bool OwnerKept = false;              // it was not freed then
  bool OwnerLastedTheAsk = false;      // nor before the box's caller had returned
  bool OwnerFreed = false;             // once that caller had returned to the event loop
  bool AsksOn = false;                 // the box asks on, shown and modal
  QWidget* Owner = nullptr;            // its owner then
  QWidget* TopOwner = nullptr;         // the window at the top of its owners
  QWindow* TransientParent = nullptr;  // the window its window manager keeps it above
  bool KeptAboveItsOwner = false;      // that window is its owner's
};

// The steps around a box; each runs from the event loop, so that it may
// open a box of its own.
struct BoxOverAGoingOwner {
  std::function<void()> Ask;  // opens the box (or one that opens it) and waits for it
  // Opens the box meant from the first one that showed; none when that is it.
  std::function<void(QWidget* First)> Reach;
  std::function<void()> End;  // makes the owner go
  // Answers the box that asked (null when it went with its owner).
  std::function<void(QWidget* Box)> Answer;
};

// Runs the steps over Owner: once the box shows, the owner goes; once it
// has hidden or been destroyed, the box is looked at and answered. Boxes
// still open after kHangGuardMs are closed. Once the box's caller has
// returned, the owner is given kPromptly to be freed.
inline BoxAfterItsOwner askWhileItsOwnerGoes(const QPointer<QWidget>& Owner, const BoxOverAGoingOwner& Steps) {
  BoxAfterItsOwner seen;
  QPointer<QWidget> first, box;
  bool ended = false, answered = false;
  QElapsedTimer clock;
  clock.start();
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (clock.elapsed() > kHangGuardMs) {
      if (modal) modal->close();
      return;
    }
    if (answered || !modal) return;
    if (!first) {
      first = modal;
      if (Steps.Reach) return QTimer::singleShot(0, [&] { Steps.Reach(first); });
    }
    if (!box) {
      if (Steps.Reach && modal == first) return;
      box = modal;
    }
    if (!ended) {
      ended = true;
      return QTimer::singleShot(0, Steps.End);
    }
    if (Owner && Owner->isVisible()) return;
    seen.OwnerWent = true;
    seen.OwnerKept = Owner;
    seen.AsksOn = box && modal == box && box->isVisible();
    if (box) {
      seen.Owner = box->parentWidget();
      for (QWidget* owner = seen.Owner; owner; owner = owner->parentWidget()) seen.TopOwner = owner;
      seen.TransientParent = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
      seen.KeptAboveItsOwner = seen.Owner && seen.TransientParent == seen.Owner->window()->windowHandle();
    }
    answered = true;
    QTimer::singleShot(0, [&] { Steps.Answer(box); });
  });
  watch.start(5);
  // Asked from the event loop, as a click asks: a window freed once its
  // caller has returned goes when the loop comes back.
  bool asked = false;
  QTimer::singleShot(0, [&] {
    Steps.Ask();
    seen.OwnerLastedTheAsk = seen.OwnerKept && Owner;
    asked = true;
  });
  qxui::waitWhilePumping([&] { return asked; }, kHangGuardMs);
  qxui::waitWhilePumping([&] { return !Owner; }, int(std::chrono::milliseconds(kPromptly).count()));
  seen.OwnerFreed = !Owner;
  return seen;
}

}  // namespace qxtest
