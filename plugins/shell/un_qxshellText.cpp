/*
 * Helpers shared by the shell: conversions between QString and BSTR or WideString, an ASCII-only
 * case-blind comparison, reads and writes of config values, values of the host's context, and
 * protection of stored secrets through the OS secret store.
 */
#include "plugins/shell/un_qxshellText.h"

#include "platform/os/secret_store.h"
#include "plugins/shell/un_qxshellModule.h"
#include "qxPublic/un_qx2PluginMain.h"

qxcom::WideString WideOf(const QString& Text) {
  // The UTF-16 units are copied as they are, by count, so embedded nulls are kept.
  return qxcom::WideString(
      std::u16string_view(reinterpret_cast<const char16_t*>(Text.utf16()), static_cast<std::size_t>(Text.size())));
}

// The length comes from SysStringLen; a null BSTR gives an empty text.
QString TextOf(BSTR Text) { return QString::fromUtf16(Text ? Text : u"", static_cast<qsizetype>(SysStringLen(Text))); }

QString TextOf(const qxcom::WideString& Text) { return TextOf(Text.get()); }

bool SameAsciiText(const QString& A, const QString& B) {
  if (A.size() != B.size()) return false;
  // Only a to z are folded: "Abc" equals "aBC", while non-ASCII letters must match exactly.
  const auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
  for (qsizetype i = 0; i < A.size(); ++i)
    if (upper(A[i].unicode()) != upper(B[i].unicode())) return false;
  return true;
}

QString ConfigText(Iqx2Config* Config, const QString& Key) {
  qxcom::WideString value;
  qxcom::check(Config->Get_Value(WideOf(Key).get(), value.put()));
  return TextOf(value);
}

void SetConfigText(Iqx2Config* Config, const QString& Key, const QString& Value) {
  qxcom::check(Config->Set_Value(WideOf(Key).get(), WideOf(Value).get()));
}

int32_t ConfigInteger(Iqx2Config* Config, const QString& Key, int32_t Default) {
  bool ok = false;
  // Spaces are trimmed first: " 42 " gives 42, while "4x" or an empty value gives Default.
  const int32_t value = ConfigText(Config, Key).trimmed().toInt(&ok);
  return ok ? value : Default;
}

QString AppValue(const QString& Name) {
  const auto context = ShellAppContext();
  // Without an application context, every value is empty.
  if (!context) return {};
  qxcom::WideString value;
  qxcom::check(context->Get_Value(WideOf(Name).get(), value.put()));
  return TextOf(value);
}

QString ProtectSecret(const QString& Clear) {
  // An empty text stays empty instead of being protected.
  if (Clear.isEmpty()) return {};
  return QString::fromStdString(qxos::SecretStore().protect(Clear.toStdString()));
}

QString UnprotectSecret(const QString& Stored, bool& WasClear) {
  const std::string stored = Stored.toStdString();
  // A non-empty value that the store does not see as protected is clear text; it is returned as it
  // is, and WasClear is set for the caller.
  WasClear = !stored.empty() && !qxos::SecretStore::isProtected(stored);
  if (stored.empty() || WasClear) return Stored;
  try {
    return QString::fromStdString(qxos::SecretStore().unprotect(stored));
  } catch (const qxos::SecretError&) {
    // A protected value that cannot be unprotected reads as empty.
    return {};
  }
}

qxcom::ComPtr<Iqx2Config> AppConfigOr(Iqx2Config* Config) {
  // A given config is used as it is. Only without one is the host's application config asked for,
  // and without a factory the result is null.
  if (Config) return qxcom::ComPtr<Iqx2Config>(Config);
  const auto factory = PluginService<Iqx2ConfigFactory>(IID_Iqx2ConfigFactory);
  qxcom::ComPtr<Iqx2Config> config;
  if (factory) qxcom::check(factory->Get_AppConfig(config.put()));
  return config;
}
