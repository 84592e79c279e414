// The saved logins of the login dialog, most recently used first, as the
// host's application configuration keeps them ("Login.Count", "Login.<n>.*").
// A password is stored only when it is saved, and then protected.
#pragma once

#include "qx2base/interfaces/qxhost50_TLB.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

struct TLoginUserItem {
  QString UserName;
  QString Password;  // clear, in memory only
  bool SavePassword = false;
  bool AutoLogin = false;
};

class TLoginUsers {
 public:
  // Reads the saved logins. A password stored in the clear by an earlier
  // version is taken as it is and marks the list for a rewrite.
  void LoadFromConfig(Iqx2Config* Config);
  // Writes the count and the four keys of every entry.
  void SaveToConfig(Iqx2Config* Config) const;

  int Count() const { return static_cast<int>(Items.size()); }
  TLoginUserItem* Item(int Index) const { return Items.at(static_cast<std::size_t>(Index)).get(); }
  int IndexOf(const TLoginUserItem* Item) const;
  // The first entry named Name, ignoring the case of ASCII letters.
  TLoginUserItem* FindByName(const QString& Name) const;
  QStringList UserNames() const;
  void Remove(int Index);
  // Moves an entry to the front, adding it when it is not in the list (the
  // list then owns it).
  void MoveToFront(std::unique_ptr<TLoginUserItem> Added, TLoginUserItem* Existing);
  bool StoredClear() const { return HadClear; }

 private:
  std::vector<std::unique_ptr<TLoginUserItem>> Items;
  bool HadClear = false;
};
