// What the login and the account lock make of a failed call into the quote
// module: the module's error code (carried in the error information of the
// failure) mapped to the text the user reads or to a result the login acts on.
#pragma once

#include "platform/com/qxcom.h"

#include <QString>

#include <cstdint>
#include <exception>

// Results of a login run, as the dialog acts on them.
enum TLoginResult : int32_t {
  lrSuccess = 0,
  lrFailed = 1,        // with a text
  lrDataChanged = 2,   // the service's data changed: restart
  lrClientTooOld = 3,  // upgrade
  lrResetData = 4,     // restart and reset the local data
  lrLocked = 5,        // the account is locked: ask for the unlock password
};

struct TLoginErrorAction {
  TLoginResult Result = lrFailed;
  QString Text;  // for lrFailed
};

// A failure of a call into the quote module: its result and the module's
// error code with the message from the thread's error information.
struct TQuoteFailure {
  HRESULT Result = E_FAIL;
  uint32_t Code = 0;
  QString Message;
};

// The failure of the call that just returned Result.
TQuoteFailure QuoteFailureOf(HRESULT Result);

// "0x" and the value in upper-case hexadecimal, at least four digits.
QString HexCode(uint32_t Value);

TLoginErrorAction LoginErrorAction(const TQuoteFailure& Failure);
QString LockErrorText(const TQuoteFailure& Failure);

// The host log line of a failed login.
QString LoginErrorLogLine(const QString& UserName, const TQuoteFailure& Failure);

// Raised by the login and lock routines for a failed quote-module call.
class EQuoteFailure : public std::exception {
 public:
  explicit EQuoteFailure(TQuoteFailure Failure) : Failure(std::move(Failure)) {}
  const char* what() const noexcept override { return "quote module failure"; }
  TQuoteFailure Failure;
};

// Raises EQuoteFailure for a failure result.
void CheckQuoteCall(HRESULT Result);
