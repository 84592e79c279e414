#pragma once

// The program's calculations of indicators into the local store: whether one
// is running or due, and the turn a run takes while it writes. One of each per
// process: this library is loaded once, whichever plug-in asks.
//
// A download that brings day quotes ends with a calculation of the whole
// market, and each index calculation dialog asks for one while it shows: each
// holds a TIndexCalcClaim for that time. A window that finds values missing
// asks the calculation dialog service, which shows nothing while a claim is
// held: the calculation running or due stores what the window lacks, and the
// window reads again once the store's progress records have moved. So no
// reload path of a window has to know about the download.
//
// Every run that writes (the dialogs', the calculator component's) holds the
// TIndexCalcTurn while it writes: a second run waits for the first.

#include "qx2base/export.h"

#include <functional>

class QX2BASE_API TIndexCalcClaim {
 public:
  TIndexCalcClaim();
  ~TIndexCalcClaim();
  TIndexCalcClaim(const TIndexCalcClaim&) = delete;
  TIndexCalcClaim& operator=(const TIndexCalcClaim&) = delete;

  // Some calculation is running or due.
  static bool Held();
};

class QX2BASE_API TIndexCalcTurn {
 public:
  // Takes the turn once no run of another thread holds it, asking Stop now
  // and then while it waits (a waiting main thread lets its events through
  // meanwhile); when Stop answers true the wait ends without the turn. A run
  // asked on the thread whose run holds the turn (from the events that run
  // lets through) cannot wait for it: that raises, naming the reason.
  explicit TIndexCalcTurn(const std::function<bool()>& Stop = {});
  ~TIndexCalcTurn();
  TIndexCalcTurn(const TIndexCalcTurn&) = delete;
  TIndexCalcTurn& operator=(const TIndexCalcTurn&) = delete;

  // False when Stop ended the wait.
  bool Taken() const { return Taken_; }

 private:
  bool Taken_ = false;
};
