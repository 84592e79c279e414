// What the K-line window's tests hand the window in place of the host: the
// user's section "Kline" as a map, a stock table of a few stocks, and a task
// manager that keeps the tasks it is given until the test runs them.
#pragma once

#include "plugins/chart/frm_KLine.h"

#include <map>
#include <vector>

namespace chart_test {

class FakeSection final : public TDispatchedObject<FakeSection, IqxUserInfo> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeSection> interfaceTable[] = {
      qxcom::interfaceEntry<FakeSection, IqxUserInfo>(IID_IqxUserInfo)};

  QString GetCurrentPath() override { return QStringLiteral("Kline"); }
  void OpenKey(const QString&) override {}
  void OpenPath(const QString&) override {}
  bool KeyExists(const QString& Key) override { return Values.count(Key) > 0; }
  void DeleteKey(const QString& Key) override { Values.erase(Key); }
  void ClearKeys() override { Values.clear(); }
  QVariant ReadVariant(const QString& Name) override { return KeyExists(Name) ? Values[Name] : QVariant(); }
  void WriteVariant(const QString& Name, const QVariant& Value) override { Values[Name] = Value; }
  QString ReadString(const QString& Name) override { return ReadVariant(Name).toString(); }
  void WriteString(const QString& Name, const QString& Value) override { Values[Name] = Value; }
  int32_t ReadInteger(const QString& Name) override { return ReadVariant(Name).toInt(); }
  void WriteInteger(const QString& Name, int32_t Value) override { Values[Name] = Value; }
  bool ReadBool(const QString& Name) override { return ReadVariant(Name).toBool(); }
  void WriteBool(const QString& Name, bool Value) override { Values[Name] = Value; }
  void WriteStream(const QString&, QIODevice*) override {}
  void WriteBuffer(const QString&, const void*, int32_t) override {}
  void ReadStream(const QString&, QIODevice*) override {}
  void NextKey() override {}

  std::map<QString, QVariant> Values;
};

struct FakeStock {
  int32_t ID;
  QString Code, Name;
};

class FakeStockTable final : public TDispatchedObject<FakeStockTable, IStkIDs> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeStockTable> interfaceTable[] = {
      qxcom::interfaceEntry<FakeStockTable, IStkIDs>(IID_IStkIDs)};

  explicit FakeStockTable(std::vector<FakeStock> Stocks) : Stocks(std::move(Stocks)) {}

  HRESULT Get_Count(int32_t* Result) override;
  HRESULT Get_StockID(int32_t Index, int32_t* Result) override;
  HRESULT Get_StockCode(int32_t Index, BSTR* Result) override;
  HRESULT Get_StockName(int32_t Index, BSTR* Result) override;
  HRESULT Get_Market(int32_t Index, int32_t* Result) override;
  HRESULT IndexOfID(int32_t ID, int32_t* Index, VARIANT_BOOL* Found) override;
  HRESULT IndexOfCode(BSTR, int32_t*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT IndexOfName(BSTR, int32_t*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Get_Spell(int32_t, BSTR*) override { return E_NOTIMPL; }

 private:
  std::vector<FakeStock> Stocks;
};

// Keeps every task handed to it; the test runs bodies and completions in the
// order it wants, as worker threads and the main thread's queue would.
struct HeldTasks {
  bool Submit(Tqx2UITask& Task);
  // A task still queued leaves the queue at once, as a manager drops it.
  void Cancel(Tqx2UITask& Task);
  static void RunBody(Tqx2UITask& Task) { Task.tm_RunTask(nullptr); }
  static void Complete(Tqx2UITask& Task) { Task.tm_SyncNotify(nullptr); }

  std::vector<qxcom::ComPtr<Tqx2UITask>> Tasks;
};

}  // namespace chart_test
