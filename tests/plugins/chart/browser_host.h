// A host for the chart plug-in's windows in tests: the plug-in object bound
// and initialised over a context that answers each identifier with a new
// object from a maker (as the quote module's factory does), and recording
// stand-ins for what the main window and the board plug-in offer: settings
// sections, the index factory and the two calculation dialogs, the board
// picker.
#pragma once

#include "plugins/tools/un_qx2toolsImpl.h"
#include "qx2base/interfaces/qxhost50PlainInterface.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/interfaces/vknQuery_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "tests/fakes/load_gate.h"
#include "tests/fakes/service_fakes.h"

#include <QBuffer>
#include <QMap>
#include <QVariant>
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace chart_test {

// Answers QueryService from a list of makers and succeeds on every settings read or write. The
// dispatch and hook methods all return E_NOTIMPL.
class TestHost final : public qxcom::RefCounted<TestHost, Iqx2AppContext> {
 public:
  // Iqx2AppContext is the only interface the host hands out through its identifier.
  static constexpr qxcom::InterfaceEntry<TestHost> interfaceTable[] = {
      qxcom::interfaceEntry<TestHost, Iqx2AppContext>(IID_Iqx2AppContext)};

  using Maker = std::function<qxcom::ComPtr<IUnknown>()>;
  // Later answers for the same identifier replace earlier ones.
  void Answer(const GUID& iid, Maker maker) { Makers.emplace(Makers.begin(), iid, std::move(maker)); }
  // Shares one existing object across every request, cast to Interface first so the IUnknown comes
  // from that interface. The captured ComPtr keeps the object alive as long as the maker.
  template <class Interface, class Object>
  void AnswerWith(const GUID& iid, const qxcom::ComPtr<Object>& object) {
    Answer(iid, [object] { return qxcom::ComPtr<IUnknown>(static_cast<Interface*>(object.get())); });
  }
  // Removes every maker for the identifier, the shadowed ones included, so Find then returns null
  // for it.
  void Forget(const GUID& iid) {
    std::erase_if(Makers, [&](const auto& entry) { return entry.first == iid; });
  }
  // Find walks from the front, where Answer inserts, so the newest maker for an identifier wins.
  // Each call runs the maker again, and an unknown identifier gives a null pointer.
  qxcom::ComPtr<IUnknown> Find(const GUID& iid) const {
    for (const auto& [known, maker] : Makers)
      if (known == iid) return maker();
    return {};
  }

  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, char16_t**, uint32_t, uint32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Invoke(int32_t, REFIID, uint32_t, uint16_t, void*, VARIANT*, void*, uint32_t*) override { return E_NOTIMPL; }
  // Every name reads as a null string with S_OK, and Set_Value discards what it gets, so settings
  // read through the host always come back empty.
  HRESULT Get_Value(BSTR, BSTR* Result) override {
    *Result = nullptr;
    return S_OK;
  }
  HRESULT Set_Value(BSTR, BSTR) override { return S_OK; }
  // The found object's reference is detached to the caller. The method returns S_OK whether or not
  // anything answered; Found is what tells the two cases apart.
  HRESULT QueryService(GUID ServiceId, IUnknown** Obj, VARIANT_BOOL* Found) override {
    *Obj = Find(ServiceId).detach();
    *Found = *Obj ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT AddHook(Iqx2AppHook*) override { return E_NOTIMPL; }
  HRESULT RemoveHook(Iqx2AppHook*) override { return E_NOTIMPL; }

 private:
  // Newest first; several makers may share an identifier until Forget drops them all.
  std::vector<std::pair<GUID, Maker>> Makers;
};

// The quote module's objects over the store a test made, each request a new
// one: quote and stock enumerators, cache factory, indicator caches, the
// indicator calculation.
void AnswerWithQuoteModule(TestHost& host);

// Stores the institution-forecast series in the database file File as the
// download does: its first record on the day the series starts, then one
// record per given day {date, bullish %, bearish %}.
void StoreForecastSeries(const char* File, const std::vector<std::array<int32_t, 3>>& Days);

// The services plug-in's site: the host the windows ask.
class ToolsSite final : public IToolsPluginSite {
 public:
  // The site holds the host by reference, so the host must outlive it. Services come from the
  // host's makers, SubmitTask refuses every task and Log drops its text.
  explicit ToolsSite(TestHost& host) : Host(host) {}
  qxcom::ComPtr<IUnknown> QueryService(const GUID& iid) override { return Host.Find(iid); }
  bool SubmitTask(Iqx2ThreadTask*) override { return false; }
  void Log(const std::u16string&) override {}

 private:
  TestHost& Host;
};

// The test program's plug-in object, initialised over the host; gone again
// with the binding.
class PluginBinding {
 public:
  // Queries and initialises the plug-in over host; the destructor finalises it, so a binding spans
  // one use of the plug-in in a test.
  explicit PluginBinding(TestHost* host);
  ~PluginBinding();

 private:
  // Held as Iqx2Plugin2 even when it was queried as Iqx2Plugin3.
  qxcom::ComPtr<Iqx2Plugin2> Plugin;
};

using Recorder = qxpublic_test::CallRecorder;

// A settings section in memory.
class MemoryUserInfo final : public qxcom::RefCounted<MemoryUserInfo, IqxUserInfo> {
 public:
  static constexpr qxcom::InterfaceEntry<MemoryUserInfo> interfaceTable[] = {
      qxcom::interfaceEntry<MemoryUserInfo, IqxUserInfo>(IID_IqxUserInfo)};

  // One flat map of name to value. OpenKey, OpenPath and NextKey change nothing, so every name of
  // a section shares this map whatever key was opened.
  QMap<QString, QVariant> Values;

  QString GetCurrentPath() override { return {}; }
  void OpenKey(const QString&) override {}
  void OpenPath(const QString&) override {}
  bool KeyExists(const QString& Key) override { return Values.contains(Key); }
  void DeleteKey(const QString& Key) override { Values.remove(Key); }
  void ClearKeys() override { Values.clear(); }
  // An absent name reads as an empty QVariant, so ReadString, ReadInteger and ReadBool give an
  // empty string, 0 and false.
  QVariant ReadVariant(const QString& Name) override { return Values.value(Name); }
  void WriteVariant(const QString& Name, const QVariant& Value) override { Values[Name] = Value; }
  QString ReadString(const QString& Name) override { return Values.value(Name).toString(); }
  void WriteString(const QString& Name, const QString& Value) override { Values[Name] = Value; }
  int32_t ReadInteger(const QString& Name) override { return Values.value(Name).toInt(); }
  void WriteInteger(const QString& Name, int32_t Value) override { Values[Name] = Value; }
  bool ReadBool(const QString& Name) override { return Values.value(Name).toBool(); }
  void WriteBool(const QString& Name, bool Value) override { Values[Name] = Value; }
  // Stores everything the stream yields from its current position to its end.
  void WriteStream(const QString& Name, QIODevice* Stream) override { Values[Name] = Stream->readAll(); }
  // A length below 1 removes the name rather than storing an empty array.
  void WriteBuffer(const QString& Name, const void* Buffer, int32_t Length) override {
    if (Length < 1)
      Values.remove(Name);
    else
      Values[Name] = QByteArray(static_cast<const char*>(Buffer), Length);
  }
  // Writes the stored bytes into Stream at its position; an absent name writes nothing.
  void ReadStream(const QString& Name, QIODevice* Stream) override { Stream->write(Values.value(Name).toByteArray()); }
  void NextKey() override {}
};

class MemoryUserInfoFactory final : public qxcom::RefCounted<MemoryUserInfoFactory, Iqx2UserInfoFactory> {
 public:
  static constexpr qxcom::InterfaceEntry<MemoryUserInfoFactory> interfaceTable[] = {
      qxcom::interfaceEntry<MemoryUserInfoFactory, Iqx2UserInfoFactory>(IID_Iqx2UserInfoFactory)};

  // One section per name, made on first request and kept. Values written through one GetUserInfo
  // result are seen by later requests for the same name.
  QMap<QString, qxcom::ComPtr<MemoryUserInfo>> Sections;

  qxcom::ComPtr<IqxUserInfo> GetUserInfo(const QString& Section) override {
    auto& section = Sections[Section];
    if (!section) section = qxcom::ComPtr<MemoryUserInfo>(new MemoryUserInfo);
    // The returned pointer refers to the same object the map keeps, not to a copy.
    return qxcom::ComPtr<IqxUserInfo>(section.get());
  }
};

// The index factory: keeps the calculation requests; its state is their number.
class RecordingIndexFactory final : public TDispatchedObject<RecordingIndexFactory, Iqx2IndexFactory2>,
                                    public Recorder {
 public:
  static constexpr qxcom::InterfaceEntry<RecordingIndexFactory> interfaceTable[] = {
      qxcom::interfaceEntry<RecordingIndexFactory, Iqx2IndexFactory2>(IID_Iqx2IndexFactory2)};

  // Records one line per request, e.g. ("A", 7, 20210105, 20210104) records "CalculateRange A 7
  // 20210105 20210104". The last flag is not recorded.
  HRESULT CalculateRange(const char* PackName, int32_t StockID, int32_t EndDate, int32_t StartDate,
                         VARIANT_BOOL) override {
    return record("CalculateRange " + std::string(PackName) + " " + std::to_string(StockID) + " " +
                  std::to_string(EndDate) + " " + std::to_string(StartDate));
  }
  // Empties the recorded calls, so Get_State reads 0 until the next request.
  HRESULT Clear() override {
    Calls.clear();
    return S_OK;
  }
  // The state is the number of calls recorded since the last Clear.
  HRESULT Get_State(int32_t* Result) override {
    *Result = static_cast<int32_t>(Calls.size());
    return S_OK;
  }
  // Set_IndexCache accepts anything. The remaining members either return E_NOTIMPL or give null
  // pointers.
  HRESULT Set_IndexCache(QxIndexCache*) override { return S_OK; }
  HRESULT AddIndexName(BSTR) override { return E_NOTIMPL; }
  HRESULT AddStockID(int32_t) override { return E_NOTIMPL; }
  HRESULT AddDate(int32_t) override { return E_NOTIMPL; }
  HRESULT Calculate(IProgressEvent*, int32_t, int32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT Get_IndexCache(QxIndexCache**) override { return E_NOTIMPL; }
  HRESULT Prepare() override { return E_NOTIMPL; }
  HRESULT Get_Value(const void**, int32_t*) override { return E_NOTIMPL; }
  QxIndexCache* Get_Reader() override { return nullptr; }
  QxIndexCache* Set_Reader(QxIndexCache*) override { return nullptr; }
  QxEngineObject* Get_EngineObject() override { return nullptr; }
  QxEngineObject* Set_EngineObject(QxEngineObject*) override { return nullptr; }
  HRESULT CalculateAll(IProgressEvent*, int32_t, int32_t) override { return E_NOTIMPL; }
};

// The full calculation dialog: "Execute" with the answer given.
class FakeCalculateDialog final : public TDispatchedObject<FakeCalculateDialog, Iqx2IndexCalculateDialog>,
                                  public Recorder {
 public:
  static constexpr qxcom::InterfaceEntry<FakeCalculateDialog> interfaceTable[] = {
      qxcom::interfaceEntry<FakeCalculateDialog, Iqx2IndexCalculateDialog>(IID_Iqx2IndexCalculateDialog)};

  // What Execute reports; false unless a test sets it.
  bool Answer = false;

  // A null factory is recorded as "nil", so a test can tell a cleared factory from a set one.
  HRESULT Set_IndexFactory(Iqx2IndexFactory2* Value) override { return record(Value ? "Set_IndexFactory" : "nil"); }
  // Writes Answer into Result and records the call whatever Answer is.
  HRESULT Execute(VARIANT_BOOL* Result) override {
    *Result = Answer ? VARIANT_TRUE : VARIANT_FALSE;
    return record("Execute");
  }
  HRESULT Get_IndexFactory(Iqx2IndexFactory2**) override { return E_NOTIMPL; }
  HRESULT Get_AutoStart(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Set_AutoStart(VARIANT_BOOL) override { return E_NOTIMPL; }
};

class FakeSimpleCalculateDialog final
    : public qxcom::RefCounted<FakeSimpleCalculateDialog, Iqx2SimpleIndexCalculateDialog> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeSimpleCalculateDialog> interfaceTable[] = {
      qxcom::interfaceEntry<FakeSimpleCalculateDialog, Iqx2SimpleIndexCalculateDialog>(
          IID_Iqx2SimpleIndexCalculateDialog)};

  // Executed counts the Execute calls, and each of them returns Answer.
  int Executed = 0;
  bool Answer = false;

  bool Execute() override {
    ++Executed;
    return Answer;
  }
  void SetAutoStart(bool) override {}
  bool GetAutoStart() override { return false; }
};

// The standard query tool: the processors added, and a choice a test sets.
class FakeQueryTool final : public TDispatchedObject<FakeQueryTool, Iqx2StandardQueryTool> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeQueryTool> interfaceTable[] = {
      qxcom::interfaceEntry<FakeQueryTool, Iqx2StandardQueryTool>(IID_Iqx2StandardQueryTool)};

  // Processors in the order added, each with its Position. RemoveProcessor drops every entry for
  // the processor it is given.
  std::vector<std::pair<IvknQueryProcessor*, int32_t>> Processors;
  // A Stock or Date of 0 means nothing is selected, since the IsSelected getters test them for
  // non-zero. Index starts at -1.
  int32_t Stock = 0, Date = 0, Index = -1;
  IvknQueryProcessor* Chosen = nullptr;

  HRESULT AddProcessor(IvknQueryProcessor* Processor, int32_t Position) override {
    Processors.emplace_back(Processor, Position);
    return S_OK;
  }
  HRESULT RemoveProcessor(IvknQueryProcessor* Processor) override {
    std::erase_if(Processors, [&](const auto& entry) { return entry.first == Processor; });
    return S_OK;
  }
  HRESULT Get_IsStockSelected(VARIANT_BOOL* Result) override {
    *Result = Stock ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Get_IsDateSelected(VARIANT_BOOL* Result) override {
    *Result = Date ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Get_SelectedStockID(int32_t* Result) override {
    *Result = Stock;
    return S_OK;
  }
  HRESULT Get_SelectedDate(int32_t* Result) override {
    *Result = Date;
    return S_OK;
  }
  // Chosen is handed out through a ComPtr that is then detached, so the caller owns the reference
  // it made; with nothing chosen the result is null.
  HRESULT Get_SelectedProcessor(IvknQueryProcessor** Value) override {
    *Value = qxcom::ComPtr<IvknQueryProcessor>(Chosen).detach();
    return S_OK;
  }
  HRESULT Get_SelectedIndex(int32_t* Value) override {
    *Value = Index;
    return S_OK;
  }
  HRESULT ClearProcessors() override { return E_NOTIMPL; }
  HRESULT Get_Enabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Set_Enabled(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT Get_Visible(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Set_Visible(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT Get_QueryText(BSTR*) override { return E_NOTIMPL; }
  HRESULT Set_QueryText(BSTR) override { return E_NOTIMPL; }
  HRESULT Get_CallBack(IvknQueryCallBack**) override { return E_NOTIMPL; }
  HRESULT Set_CallBack(IvknQueryCallBack*) override { return E_NOTIMPL; }
};

// The quote module's cache factory whose quote caches are made only once the
// gate opens: a window's first load waits there.
class GatedCacheFactory final : public qxcom::RefCounted<GatedCacheFactory, Iqx2CacheFactory> {
 public:
  static constexpr qxcom::InterfaceEntry<GatedCacheFactory> interfaceTable[] = {
      qxcom::interfaceEntry<GatedCacheFactory, Iqx2CacheFactory>(IID_Iqx2CacheFactory)};

  // The gate is held by reference and must outlive the factory. Module is a new module cache
  // factory that makes every cache.
  explicit GatedCacheFactory(qxtest::LoadGate& Gate);

  // Passes the gate first, so the call blocks until the gate lets it through.
  QxQuoteCache* CreateQuoteCache(const char* ShareName, const char* Database) override;
  QxIndexCache* CreateIndexCache(const char* ShareName, const char* Database) override;
  QxIndexCache* CreateSharedQuoteCache(const char* ShareName, const char* Database) override;

 private:
  qxtest::LoadGate& Gate;
  // The module factory every call is passed on to.
  qxcom::ComPtr<Iqx2CacheFactory> Module;
};

}  // namespace chart_test
