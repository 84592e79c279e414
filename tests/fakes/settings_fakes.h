// The user's settings sections as the settings tree answers them, as values
// per key path.
#pragma once

#include "qx2base/interfaces/qxhost50PlainInterface.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <QString>
#include <QVariant>
#include <map>
#include <vector>

namespace qxfake {

// The user's settings as values per path. A value reads back as text, and a
// missing one as the empty text, as the settings tree answers.
class SettingsStandIn final : public TDispatchedObject<SettingsStandIn, IqxUserInfo> {
 public:
  static constexpr qxcom::InterfaceEntry<SettingsStandIn> interfaceTable[] = {
      qxcom::interfaceEntry<SettingsStandIn, IqxUserInfo>(IID_IqxUserInfo)};
  QString GetCurrentPath() override { return Path; }
  void OpenKey(const QString& Key) override { Path += QLatin1Char('\\') + Key; }
  void OpenPath(const QString& Value) override {
    if (!Locked) Path = Value;
  }
  bool KeyExists(const QString& Key) override { return Values.count(Path + '|' + Key) > 0; }
  void DeleteKey(const QString& Key) override { Values.erase(Path + '|' + Key); }
  void ClearKeys() override {}
  QVariant ReadVariant(const QString& Name) override {
    return KeyExists(Name) ? Values[Path + '|' + Name].toString() : QString();
  }
  void WriteVariant(const QString& Name, const QVariant& Value) override { Values[Path + '|' + Name] = Value; }
  QString ReadString(const QString& Name) override { return ReadVariant(Name).toString(); }
  void WriteString(const QString& Name, const QString& Value) override { WriteVariant(Name, Value); }
  int32_t ReadInteger(const QString& Name) override { return ReadVariant(Name).toInt(); }
  void WriteInteger(const QString& Name, int32_t Value) override { WriteVariant(Name, Value); }
  bool ReadBool(const QString& Name) override { return ReadVariant(Name).toBool(); }
  void WriteBool(const QString& Name, bool Value) override { WriteVariant(Name, Value); }
  void WriteStream(const QString&, QIODevice*) override {}
  void WriteBuffer(const QString&, const void*, int32_t) override {}
  void ReadStream(const QString&, QIODevice*) override {}
  void NextKey() override {}
  QString Path;
  bool Locked = false;  // keys cannot be opened
  std::map<QString, QVariant> Values;
};

// The settings sections, all on one stand-in.
class SettingsFactory final : public qxcom::RefCounted<SettingsFactory, Iqx2UserInfoFactory> {
 public:
  static constexpr qxcom::InterfaceEntry<SettingsFactory> interfaceTable[] = {
      qxcom::interfaceEntry<SettingsFactory, Iqx2UserInfoFactory>(IID_Iqx2UserInfoFactory)};
  qxcom::ComPtr<SettingsStandIn> Section{new SettingsStandIn};
  std::vector<QString> Opened;
  qxcom::ComPtr<IqxUserInfo> GetUserInfo(const QString& Name) override {
    Opened.push_back(Name);
    return qxcom::ComPtr<IqxUserInfo>(Section.get());
  }
};

}  // namespace qxfake
