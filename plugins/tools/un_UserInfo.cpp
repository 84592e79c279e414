/*
 * Keeps each user's settings as an in-memory tree of named keys and text values, stores it as an
 * indented JSON document and hands out views over its top-level sections. The factory resolves the
 * current user's tree, loading its file once and reusing it afterwards, then picks or appends a
 * section and wraps it in a Tqx2UserInfoImpl2. That view holds a shared reference to the tree and
 * a current key, and it registers the address of its current-key pointer with the tree so that
 * removals made through any view move the pointer off nodes about to be destroyed. Writes mark the
 * view modified, and destroying a modified view saves the whole tree. A file that fails to parse
 * is renamed aside, or, when the rename fails, every later save of that tree is skipped.
 */
#include "plugins/tools/un_UserInfo.h"

#include "platform/os/files.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <algorithm>
#include <optional>
#include <stdexcept>

namespace {

constexpr auto kFileName = "Main.QXConfig";
constexpr auto kFormatName = "qx50.settings";
constexpr int kFormatVersion = 1;

// Only a to z are shifted, so names compare case-blind for ASCII letters and exactly for every
// other character.
char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// Digits of the base only, at most what fits 32 bits; the bit pattern of a
// hexadecimal number is kept, so "$FFFFFFFF" reads as -1.
std::optional<int32_t> ParseDigits(QStringView Digits, int Base) {
  if (Digits.isEmpty()) return std::nullopt;
  uint64_t value = 0;
  for (const QChar c : Digits) {
    const char16_t upper = AsciiUpper(c.unicode());
    const int digit = upper >= u'0' && upper <= u'9'   ? upper - u'0'
                      : upper >= u'A' && upper <= u'F' ? upper - u'A' + 10
                                                       : -1;
    if (digit < 0 || digit >= Base) return std::nullopt;
    value = value * Base + digit;
    // Checked after each digit, so value never exceeds 0xFFFFFFFF before the next multiply and the
    // uint64_t cannot overflow; for example, "$100000000" fails on its ninth digit.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  // Decimal text keeps the int32_t range: "2147483648" fails here and is accepted only as the
  // negative case handled by the caller.
  if (Base == 10 && value > 0x7FFFFFFFull) return std::nullopt;
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// "0x" or "0X" followed by hexadecimal digits, "$" followed by hexadecimal
// digits, or a decimal number with an optional sign.
std::optional<int32_t> ParseInteger(const QString& Text) {
  // The size check sends a bare "0x" to the decimal path, where 'x' fails as a digit; "0x10" gives
  // 16.
  if (Text.size() > 2 && Text[0] == u'0' && (Text[1] == u'x' || Text[1] == u'X'))
    return ParseDigits(QStringView(Text).mid(2), 16);
  if (Text.startsWith(u'$')) return ParseDigits(QStringView(Text).mid(1), 16);
  const bool negative = Text.startsWith(u'-');
  const QStringView digits = QStringView(Text).mid(negative || Text.startsWith(u'+') ? 1 : 0);
  // -2147483648 has no positive counterpart in int32_t, so it is matched as text before
  // ParseDigits rejects 2147483648.
  if (negative && digits == u"2147483648") return INT32_MIN;
  const auto value = ParseDigits(digits, 10);
  if (!value) return std::nullopt;
  return negative ? -*value : *value;
}

QJsonArray NodesToJson(const TSettingsNode& Parent) {
  QJsonArray nodes;
  for (const auto& child : Parent.Children) {
    // Kind is stored as 1 for a key and 0 for a value; "children" is omitted when empty, and
    // NodesFromJson treats a missing list as no children.
    QJsonObject node{{"kind", child->IsKey ? 1 : 0}, {"name", child->Name}, {"value", child->Value}};
    if (!child->Children.empty()) node.insert("children", NodesToJson(*child));
    nodes.append(node);
  }
  return nodes;
}

void NodesFromJson(const QJsonArray& Nodes, TSettingsNode& Parent) {
  for (const QJsonValue& item : Nodes) {
    const QJsonObject node = item.toObject();
    const QJsonValue kind = node.value("kind");
    if (!item.isObject() || !(kind == 0 || kind == 1) || !node.value("name").isString() ||
        !node.value("value").isString())
      throw std::runtime_error("a node without kind, name and value");
    // Append keeps file order and does not merge duplicates, so two nodes with the same name both
    // load, and Find later returns the first.
    TSettingsNode* child = Parent.Append(kind == 1, node.value("name").toString());
    child->Value = node.value("value").toString();
    // Any node may hold children: a section is found by its name whatever its
    // kind, so a value at the top gains some once a view writes into it.
    const QJsonValue children = node.value("children");
    if (children.isUndefined()) continue;
    if (!children.isArray()) throw std::runtime_error("children that are not a list");
    NodesFromJson(children.toArray(), *child);
  }
}

}  // namespace

// Same length is required first, so "Ab" matches "aB" but never "Ab ".
bool SameSettingsName(const QString& A, const QString& B) {
  if (A.size() != B.size()) return false;
  for (qsizetype i = 0; i < A.size(); ++i)
    if (AsciiUpper(A[i].unicode()) != AsciiUpper(B[i].unicode())) return false;
  return true;
}

// ---- nodes ----

TSettingsNode* TSettingsNode::Find(bool Key, const QString& ChildName) const {
  for (const auto& child : Children)
    if (child->IsKey == Key && SameSettingsName(child->Name, ChildName)) return child.get();
  return nullptr;
}

TSettingsNode* TSettingsNode::Append(bool Key, const QString& ChildName) {
  auto child = std::make_unique<TSettingsNode>();
  child->IsKey = Key;
  child->Name = ChildName;
  child->Parent = this;
  // The child is owned by Parent's vector; the raw pointer returned stays valid until that child
  // is erased or Children is cleared.
  return Children.emplace_back(std::move(child)).get();
}

// Counts the node itself, so a node is within itself; the walk ends at the root, whose Parent is
// null.
bool TSettingsNode::Within(const TSettingsNode* Ancestor) const {
  for (const TSettingsNode* node = this; node; node = node->Parent)
    if (node == Ancestor) return true;
  return false;
}

// ---- tree and file ----

TSettingsTree::TSettingsTree(QString UserID, QString FilePath)
    : UserID(std::move(UserID)), FilePath(std::move(FilePath)) {
  // The root is a key so that sections hang under a key node like any other child.
  Root.IsKey = true;
}

TSettingsNode* TSettingsTree::Section(const QString& Name) {
  // Sections are found by name whatever their kind.
  for (const auto& child : Root.Children)
    if (SameSettingsName(child->Name, Name)) return child.get();
  // A missing section is always appended as a key.
  return Root.Append(true, Name);
}

void TSettingsTree::AddCursor(TSettingsNode** Cursor) { Cursors.push_back(Cursor); }

void TSettingsTree::RemoveCursor(TSettingsNode** Cursor) { std::erase(Cursors, Cursor); }

// Cursors are moved before erasing because Within walks Parent links, which would point into freed
// nodes after the erase. With a null Child, a cursor anywhere below Parent moves up to Parent.
void TSettingsTree::Remove(TSettingsNode* Parent, const TSettingsNode* Child) {
  for (TSettingsNode** cursor : Cursors)
    if (*cursor != Parent && (*cursor)->Within(Child ? Child : Parent)) *cursor = Parent;
  if (Child)
    std::erase_if(Parent->Children, [Child](const auto& node) { return node.get() == Child; });
  else
    Parent->Children.clear();
}

QByteArray TSettingsTree::Serialize() const {
  const QJsonObject file{
      {"format", kFormatName}, {"version", kFormatVersion}, {"user", UserID}, {"nodes", NodesToJson(Root)}};
  return QJsonDocument(file).toJson(QJsonDocument::Indented);
}

void TSettingsTree::Parse(const QByteArray& Bytes) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(Bytes, &error);
  // QJsonDocument::fromJson returns a null document on a syntax error, and error then holds the
  // message.
  if (document.isNull()) throw std::runtime_error(error.errorString().toStdString());
  const QJsonObject file = document.object();
  if (file.value("format") != kFormatName) throw std::runtime_error("not a settings file");
  if (file.value("version") != kFormatVersion) throw std::runtime_error("a settings file of another version");
  if (!file.value("nodes").isArray()) throw std::runtime_error("no node list");
  // Nodes are built into a local root so that a throw part-way leaves Root unchanged; only a full
  // parse is moved in.
  TSettingsNode parsed;
  parsed.IsKey = true;
  NodesFromJson(file.value("nodes").toArray(), parsed);
  Root.Children = std::move(parsed.Children);
  // Top-level nodes were appended under the local root, so their Parent is reset to Root; deeper
  // nodes move with their owners and keep valid parents.
  for (const auto& section : Root.Children) section->Parent = &Root;
}

void TSettingsTree::Load(IUserInfoSite& Site) {
  // No path or no file means the tree starts empty and nothing is logged.
  if (FilePath.isEmpty() || !QFileInfo::exists(FilePath)) return;
  QFile file(FilePath);
  try {
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    Parse(file.readAll());
    return;
  } catch (const std::exception& e) {
    Site.Log(u"用户设置文件无法读取：" + FilePath.toStdU16String() + u"（" +
             QString::fromUtf8(e.what()).toStdU16String() + u"）");
  }
  // The handle is released before the rename so that the rename does not act on a file this object
  // still holds open.
  file.close();
  // The UTC time stamp makes each aside name differ between loads at least a second apart.
  const QString aside = FilePath + ".bad-" + QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss");
  if (QFile::rename(FilePath, aside)) {
    Site.Log(u"原文件已改名保存为：" + aside.toStdU16String());
  } else {
    // The unreadable file stayed under its name, so Save is turned off for this tree to keep that
    // file untouched.
    KeepFile = true;
    Site.Log(u"原文件无法改名，设置将不保存：" + FilePath.toStdU16String());
  }
}

void TSettingsTree::Save(IUserInfoSite& Site) const {
  if (FilePath.isEmpty() || KeepFile) return;
  try {
    // QDir::mkpath returns true when the folder already exists, so only a real failure to create
    // it throws.
    if (!QDir().mkpath(QFileInfo(FilePath).path())) throw std::runtime_error("the folder cannot be created");
    qxos::writeFileAtomic(FilePath.toStdString(), Serialize().toStdString());
  } catch (const std::exception& e) {
    Site.Log(u"用户设置无法保存：" + FilePath.toStdU16String() + u"（" + QString::fromUtf8(e.what()).toStdU16String() +
             u"）");
  }
}

// ---- a section with a current key ----

Tqx2UserInfoImpl2::Tqx2UserInfoImpl2(std::shared_ptr<TSettingsTree> Tree, TSettingsNode* Section, IUserInfoSite& Site)
    : Tree(std::move(Tree)), RootNode(Section), CurrentNode(Section), Site(Site) {
  // The tree gets the address of CurrentNode, so Remove can redirect this view when its key is
  // deleted through another view.
  this->Tree->AddCursor(&CurrentNode);
}

Tqx2UserInfoImpl2::~Tqx2UserInfoImpl2() {
  // Unregistered first, so the tree no longer holds a pointer into this object once it is
  // destroyed.
  Tree->RemoveCursor(&CurrentNode);
  if (Modified_) Tree->Save(Site);
}

QString Tqx2UserInfoImpl2::GetCurrentPath() {
  QString path;
  // Names are prepended while walking up to the section root; for keys A then B below it, the walk
  // gives "A\B\" and the result is "\A\B\"; at the section root it is "\".
  for (const TSettingsNode* node = CurrentNode; node != RootNode; node = node->Parent) path.prepend(node->Name + u'\\');
  return u'\\' + path;
}

// The leading backslash makes OpenKey start from the section root, not the current key.
void Tqx2UserInfoImpl2::OpenKey(const QString& Key) { OpenPath(u'\\' + Key); }

void Tqx2UserInfoImpl2::OpenPath(const QString& Path) {
  if (Path.isEmpty()) return;
  QString path = Path;
  while (path.contains(QStringLiteral("\\\\"))) path.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
  if (path.startsWith(u'\\')) {
    CurrentNode = RootNode;
    path.remove(0, 1);
  }
  for (const QString& name : path.split(u'\\', Qt::SkipEmptyParts)) {
    TSettingsNode* key = CurrentNode->Find(true, name);
    // Missing keys along the path are appended, so opening a path always succeeds and leaves
    // CurrentNode on its last key.
    CurrentNode = key ? key : CurrentNode->Append(true, name);
  }
}

// Looks for a value of that name under the current key; a key with that name does not count.
bool Tqx2UserInfoImpl2::KeyExists(const QString& Key) { return FindValue(Key) != nullptr; }

// Deleting changes the file too: the tree is saved when this object goes.
void Tqx2UserInfoImpl2::DeleteKey(const QString& Key) {
  if (const TSettingsNode* value = FindValue(Key)) {
    Tree->Remove(CurrentNode, value);
    Modified_ = true;
  }
}

void Tqx2UserInfoImpl2::ClearKeys() {
  if (CurrentNode->Children.empty()) return;
  Tree->Remove(CurrentNode, nullptr);
  Modified_ = true;
}

const TSettingsNode* Tqx2UserInfoImpl2::FindValue(const QString& Name) const { return CurrentNode->Find(false, Name); }

QVariant Tqx2UserInfoImpl2::ReadVariant(const QString& Name) { return QVariant(ReadString(Name)); }

void Tqx2UserInfoImpl2::WriteVariant(const QString& Name, const QVariant& Value) {
  WriteString(Name, Value.toString());
}

QString Tqx2UserInfoImpl2::ReadString(const QString& Name) {
  const TSettingsNode* value = FindValue(Name);
  return value ? value->Value : QString();
}

void Tqx2UserInfoImpl2::WriteString(const QString& Name, const QString& Value) {
  TSettingsNode* node = CurrentNode->Find(false, Name);
  if (!node) node = CurrentNode->Append(false, Name);
  node->Value = Value;
  Modified_ = true;
}

int32_t Tqx2UserInfoImpl2::ReadInteger(const QString& Name) { return ParseInteger(ReadString(Name)).value_or(0); }

void Tqx2UserInfoImpl2::WriteInteger(const QString& Name, int32_t Value) { WriteString(Name, QString::number(Value)); }

bool Tqx2UserInfoImpl2::ReadBool(const QString& Name) {
  const QString text = ReadString(Name);
  if (const auto number = ParseInteger(text)) return *number != 0;
  return SameSettingsName(text, u"True"_qs);
}

void Tqx2UserInfoImpl2::WriteBool(const QString& Name, bool Value) { WriteString(Name, Value ? u"1"_qs : u"0"_qs); }

void Tqx2UserInfoImpl2::WriteStream(const QString& Name, QIODevice* Stream) {
  if (!Stream || !Stream->seek(0)) return;
  const QByteArray bytes = Stream->readAll();
  if (!bytes.isEmpty()) WriteBuffer(Name, bytes.constData(), static_cast<int32_t>(bytes.size()));
}

void Tqx2UserInfoImpl2::WriteBuffer(const QString& Name, const void* Buffer, int32_t Length) {
  // Empty or null input stores an empty string rather than leaving an older value in place.
  if (Length < 1 || !Buffer) return WriteString(Name, QString());
  const QByteArray bytes(static_cast<const char*>(Buffer), Length);
  // Each byte becomes two upper-case hexadecimal digits; bytes 0A FF are stored as "0AFF", which
  // ReadStream turns back into bytes.
  WriteString(Name, QString::fromLatin1(bytes.toHex().toUpper()));
}

void Tqx2UserInfoImpl2::ReadStream(const QString& Name, QIODevice* Stream) {
  if (!Stream) return;
  // Emptying the stream first means a missing or too short value leaves it empty instead of
  // keeping older content.
  if (auto* buffer = qobject_cast<QBuffer*>(Stream))
    buffer->buffer().clear();
  else if (auto* file = qobject_cast<QFileDevice*>(Stream))
    file->resize(0);
  Stream->seek(0);
  const QString text = ReadString(Name);
  if (text.size() < 2) return;
  // A pair that is not hexadecimal gives a zero byte; the count stays half the text.
  QByteArray bytes(text.size() / 2, '\0');
  for (qsizetype i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(ParseDigits(QStringView(text).mid(2 * i, 2), 16).value_or(0));
  Stream->write(bytes);
  Stream->seek(0);
}

void Tqx2UserInfoImpl2::NextKey() {
  // Moves one key up and stops at the section root, never reaching other sections.
  if (CurrentNode != RootNode) CurrentNode = CurrentNode->Parent;
}

// ---- factory ----

Tqx2UserInfoFactoryImpl::Tqx2UserInfoFactoryImpl(IUserInfoSite& Site) : Site(Site) {}

QString Tqx2UserInfoFactoryImpl::SettingsFile(const QString& UserID) {
  const QString folder = Site.AppValue(u"INIPATH"_qs);
  // An empty path makes the tree memory-only: Load and Save then do nothing.
  if (folder.isEmpty()) return {};
  // The id comes from the typed login name: it must stay one folder inside INIPATH.
  if (UserID.isEmpty() || UserID.startsWith(u'.') || UserID.contains(u'/') || UserID.contains(u'\\') ||
      UserID.contains(QChar(0))) {
    Site.Log(u"用户名不能作为文件夹名，设置不保存：" + UserID.toStdU16String());
    return {};
  }
  // An id such as "u1" gives INIPATH/u1/Main.QXConfig.
  return QDir(folder).filePath(UserID + u'/' + kFileName);
}

std::shared_ptr<TSettingsTree> Tqx2UserInfoFactoryImpl::TreeOf(const QString& UserID) {
  // LastTree spares the search when the same user asks again, which is the usual case; ids match
  // case-blind, so "U1" and "u1" share one tree.
  if (LastTree && SameSettingsName(LastTree->UserID, UserID)) return LastTree;
  const auto known = std::find_if(Trees.begin(), Trees.end(),
                                  [&](const auto& tree) { return SameSettingsName(tree->UserID, UserID); });
  if (known != Trees.end()) return LastTree = *known;
  auto tree = std::make_shared<TSettingsTree>(UserID, SettingsFile(UserID));
  // Loaded once per user per factory; later calls reuse the tree in Trees, which keeps it for the
  // factory's life.
  tree->Load(Site);
  Trees.push_back(tree);
  return LastTree = tree;
}

qxcom::ComPtr<IqxUserInfo> Tqx2UserInfoFactoryImpl::GetUserInfo(const QString& Section) {
  auto tree = TreeOf(Site.CurrentUserID());
  TSettingsNode* section = tree->Section(Section);
  // The view holds its own shared reference, so the tree outlives the view even if the factory
  // drops it.
  return qxcom::ComPtr<IqxUserInfo>(new Tqx2UserInfoImpl2(std::move(tree), section, Site));
}
