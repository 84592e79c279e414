// The per-user settings tree: one ordered tree of keys and values per user,
// kept in memory for the life of the plug-in and stored whole in the user's
// file Main.QXConfig under the INIPATH folder. Views open a section of it as
// an IqxUserInfo, walk keys inside the section and read and write values.
// The file format is described in docs/FORMATS.md ("Per-user settings").
#pragma once

#include "qx2base/interfaces/qxhost50PlainInterface.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <string>
#include <vector>

// What the settings need from the plug-in that holds them.
class IUserInfoSite {
 public:
  // The current user's id; throws without a current user.
  virtual QString CurrentUserID() = 0;
  // The host's application value, empty when there is none.
  virtual QString AppValue(const QString& Name) = 0;
  virtual void Log(const std::u16string& Line) = 0;

 protected:
  ~IUserInfoSite() = default;
};

// Names of keys and values compare without regard to the case of ASCII letters.
bool SameSettingsName(const QString& A, const QString& B);

struct TSettingsNode {
  bool IsKey = false;  // a key holds keys and values; a value holds text
  QString Name;
  QString Value;
  TSettingsNode* Parent = nullptr;
  std::vector<std::unique_ptr<TSettingsNode>> Children;

  // The first child of the kind with the name, or null.
  TSettingsNode* Find(bool Key, const QString& ChildName) const;
  TSettingsNode* Append(bool Key, const QString& ChildName);
  bool Within(const TSettingsNode* Ancestor) const;
};

// One user's tree and its file.
class TSettingsTree {
 public:
  // FilePath empty: the tree lives in memory only.
  TSettingsTree(QString UserID, QString FilePath);

  const QString UserID;
  const QString FilePath;
  TSettingsNode Root;  // its children are the sections

  // The section, appended when missing.
  TSettingsNode* Section(const QString& Name);

  // The current keys of the sections opened on this tree: a key that goes
  // with a removal moves them to the node the removal happened under.
  void AddCursor(TSettingsNode** Cursor);
  void RemoveCursor(TSettingsNode** Cursor);
  // Removes Child of Parent, or every child of Parent when Child is null.
  void Remove(TSettingsNode* Parent, const TSettingsNode* Child);

  // The tree as the file holds it, and back. Parse throws std::runtime_error
  // on anything it does not understand and leaves the tree untouched then.
  QByteArray Serialize() const;
  void Parse(const QByteArray& Bytes);

  // Reads the file when there is one. A file that cannot be read is renamed
  // aside (Main.QXConfig.bad-<time>) so that no later save destroys it; the
  // tree then starts empty. Each step is logged.
  void Load(IUserInfoSite& Site);
  // Writes the whole tree: the file holds either its old or its new content.
  // A failure is logged and the changes stay in memory.
  void Save(IUserInfoSite& Site) const;

 private:
  std::vector<TSettingsNode**> Cursors;
  bool KeepFile = false;  // an unreadable file stayed in place
};

// One section of a tree with a current key. Releasing the last reference
// saves the whole tree when anything was changed through this object.
class Tqx2UserInfoImpl2 final : public qxcom::RefCounted<Tqx2UserInfoImpl2, IqxUserInfo> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2UserInfoImpl2> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2UserInfoImpl2, IqxUserInfo>(IID_IqxUserInfo)};

  // The site outlives the object.
  Tqx2UserInfoImpl2(std::shared_ptr<TSettingsTree> Tree, TSettingsNode* Section, IUserInfoSite& Site);

  QString GetCurrentPath() override;
  void OpenKey(const QString& Key) override;
  void OpenPath(const QString& Path) override;
  bool KeyExists(const QString& Key) override;
  void DeleteKey(const QString& Key) override;
  void ClearKeys() override;
  QVariant ReadVariant(const QString& Name) override;
  void WriteVariant(const QString& Name, const QVariant& Value) override;
  QString ReadString(const QString& Name) override;
  void WriteString(const QString& Name, const QString& Value) override;
  int32_t ReadInteger(const QString& Name) override;
  void WriteInteger(const QString& Name, int32_t Value) override;
  bool ReadBool(const QString& Name) override;
  void WriteBool(const QString& Name, bool Value) override;
  void WriteStream(const QString& Name, QIODevice* Stream) override;
  void WriteBuffer(const QString& Name, const void* Buffer, int32_t Length) override;
  void ReadStream(const QString& Name, QIODevice* Stream) override;
  void NextKey() override;

  bool Modified() const { return Modified_; }

 private:
  ~Tqx2UserInfoImpl2() override;

  const TSettingsNode* FindValue(const QString& Name) const;

  std::shared_ptr<TSettingsTree> Tree;
  TSettingsNode* const RootNode;
  TSettingsNode* CurrentNode;
  IUserInfoSite& Site;
  bool Modified_ = false;
};

// Hands out sections of the current user's tree. The trees of earlier users
// stay in memory and are used again when that user comes back.
class Tqx2UserInfoFactoryImpl final : public qxcom::RefCounted<Tqx2UserInfoFactoryImpl, Iqx2UserInfoFactory> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2UserInfoFactoryImpl> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2UserInfoFactoryImpl, Iqx2UserInfoFactory>(IID_Iqx2UserInfoFactory)};

  explicit Tqx2UserInfoFactoryImpl(IUserInfoSite& Site);

  qxcom::ComPtr<IqxUserInfo> GetUserInfo(const QString& Section) override;

 private:
  std::shared_ptr<TSettingsTree> TreeOf(const QString& UserID);
  // INIPATH/<user id>/Main.QXConfig; empty when INIPATH is missing or the id
  // would not name one folder inside it.
  QString SettingsFile(const QString& UserID);

  IUserInfoSite& Site;
  std::vector<std::shared_ptr<TSettingsTree>> Trees;
  std::shared_ptr<TSettingsTree> LastTree;
};
