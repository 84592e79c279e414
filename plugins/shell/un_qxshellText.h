// Texts across the interfaces (UTF-16 BSTRs) as QStrings, the host's
// configuration and application values read and written as texts, and the
// protected form of the secrets the plug-in keeps in the configuration.
#pragma once

#include "platform/com/qxcom.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

#include <QString>

qxcom::WideString WideOf(const QString& Text);
QString TextOf(BSTR Text);
QString TextOf(const qxcom::WideString& Text);
// Compares ignoring the case of ASCII letters only.
bool SameAsciiText(const QString& A, const QString& B);

// The value of Key ("" when missing); failures of the object are raised.
QString ConfigText(Iqx2Config* Config, const QString& Key);
void SetConfigText(Iqx2Config* Config, const QString& Key, const QString& Value);
// A missing or non-numeric value reads as Default.
int32_t ConfigInteger(Iqx2Config* Config, const QString& Key, int32_t Default);

// An application value of the host ("" without a host).
QString AppValue(const QString& Name);

// The protected form of a secret for the configuration ("" stays "").
QString ProtectSecret(const QString& Clear);
// The clear secret of a stored value. A value stored in the clear by an
// earlier version is taken as it is, and WasClear says so, so that the caller
// stores it protected next time. A damaged protected value reads as "".
QString UnprotectSecret(const QString& Stored, bool& WasClear);

// Config itself, or the host's application configuration when it is null;
// null when the host has none.
qxcom::ComPtr<Iqx2Config> AppConfigOr(Iqx2Config* Config);
