/*
 * Keeps the login dialog's saved logins, front entry most recent, and reads and writes them under
 * numbered configuration keys. Entries are held by unique_ptr, so a pointer from Item or
 * FindByName survives reordering until that entry is removed or the list is loaded again. Loading
 * notes whether any stored password was in the clear, which StoredClear reports so the caller can
 * save again.
 */
#include "plugins/shell/un_LoginUsers.h"

#include "plugins/shell/un_qxshellText.h"

#include <algorithm>

namespace {

// Key(2, "Password") gives "Login.2.Password".
QString Key(int Index, const char* Name) { return QStringLiteral("Login.%1.%2").arg(Index).arg(QLatin1String(Name)); }

// Accepts "True" in any case or any nonzero integer. This reads both forms SaveToConfig writes:
// "True"/"False" for SavePassword and "-1"/"0" for AutoLogin. Empty text gives false.
bool ConfigBool(Iqx2Config* Config, const QString& Name) {
  const QString text = ConfigText(Config, Name).trimmed();
  if (text.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0) return true;
  bool ok = false;
  const int value = text.toInt(&ok);
  return ok && value != 0;
}

}  // namespace

void TLoginUsers::LoadFromConfig(Iqx2Config* Config) {
  // The list is emptied even when Config is null, so a missing configuration leaves no stale
  // entries.
  Items.clear();
  HadClear = false;
  if (!Config) return;
  const int count = ConfigInteger(Config, QStringLiteral("Login.Count"), 0);
  for (int n = 0; n < count; ++n) {
    auto item = std::make_unique<TLoginUserItem>();
    item->UserName = ConfigText(Config, Key(n, "UserName"));
    bool wasClear = false;
    // wasClear is ORed across all entries, so one clear password marks the whole list.
    item->Password = UnprotectSecret(ConfigText(Config, Key(n, "Password")), wasClear);
    HadClear = HadClear || wasClear;
    item->SavePassword = ConfigBool(Config, Key(n, "SavePassword"));
    item->AutoLogin = ConfigBool(Config, Key(n, "AutoLogin"));
    Items.push_back(std::move(item));
  }
}

void TLoginUsers::SaveToConfig(Iqx2Config* Config) const {
  // Keys of entries beyond the new count are left in place, but loading never reads past
  // Login.Count.
  SetConfigText(Config, QStringLiteral("Login.Count"), QString::number(Count()));
  for (int n = 0; n < Count(); ++n) {
    const TLoginUserItem& item = *Item(n);
    SetConfigText(Config, Key(n, "UserName"), item.UserName);
    // A login whose password is not saved writes an empty value, overwriting any password stored
    // earlier.
    SetConfigText(Config, Key(n, "Password"), item.SavePassword ? ProtectSecret(item.Password) : QString());
    SetConfigText(Config, Key(n, "SavePassword"), item.SavePassword ? QStringLiteral("True") : QStringLiteral("False"));
    SetConfigText(Config, Key(n, "AutoLogin"), item.AutoLogin ? QStringLiteral("-1") : QStringLiteral("0"));
  }
}

// Matches by pointer identity, not by name.
int TLoginUsers::IndexOf(const TLoginUserItem* Item) const {
  for (int index = 0; index < Count(); ++index)
    if (Items[static_cast<std::size_t>(index)].get() == Item) return index;
  return -1;
}

TLoginUserItem* TLoginUsers::FindByName(const QString& Name) const {
  for (const auto& item : Items)
    if (SameAsciiText(item->UserName, Name)) return item.get();
  return nullptr;
}

QStringList TLoginUsers::UserNames() const {
  QStringList names;
  for (const auto& item : Items) names << item->UserName;
  return names;
}

// Index must be from 0 to Count() - 1.
void TLoginUsers::Remove(int Index) { Items.erase(Items.begin() + Index); }

// When Added is non-null, Existing is ignored. Otherwise the entry is rotated forward: index 3 of
// [A,B,C,D,E] gives [D,A,B,C,E]. Index 0 or -1 leaves the list unchanged.
void TLoginUsers::MoveToFront(std::unique_ptr<TLoginUserItem> Added, TLoginUserItem* Existing) {
  if (Added) {
    Items.insert(Items.begin(), std::move(Added));
    return;
  }
  const int index = IndexOf(Existing);
  if (index > 0) std::rotate(Items.begin(), Items.begin() + index, Items.begin() + index + 1);
}
