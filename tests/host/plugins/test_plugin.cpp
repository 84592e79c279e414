// A test plug-in. Compile definitions choose its behaviour:
//   QXT_NAME "a_first", QXT_LETTER 'a'    its name and probe letter (required)
//   QXT_ID "{...}"                        answers Iqx2Plugin3 with that id (else Iqx2Plugin2 only)
//   QXT_INIT_FAILS                        Initialize fails
//   QXT_RELEASE_THROWS                    releasing its last reference raises
//   QXT_THROWS_FOR_FALLBACK / QXT_ANSWERS_FALLBACK / QXT_ANSWERS_LOG
// Every life-cycle call is written to the host log as "插件 <name>：<call>".
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "test_probe.h"

#include <new>
#include <stdexcept>
#include <string>

namespace {

using qxtest::ITestProbe;

class TProbe final : public qxcom::RefCounted<TProbe, ITestProbe> {
 public:
  static constexpr qxcom::InterfaceEntry<TProbe> interfaceTable[] = {
      qxcom::interfaceEntry<TProbe, ITestProbe>(qxtest::probeIid(QXT_LETTER))};
  HRESULT Name(const char** Result) override {
    *Result = QXT_NAME;
    return S_OK;
  }
};

class TPlugin final : public Iqx2Plugin3 {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_Iqx2Plugin2 || iid == IID_Iqx2Plugin3) {
      AddRef();
      *out = static_cast<Iqx2Plugin3*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override {
    --count_;
#ifdef QXT_RELEASE_THROWS
    if (count_ == 0) throw std::runtime_error("释放出错");
#endif
    return count_;
  }
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, char16_t**, uint32_t, uint32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Invoke(int32_t, REFIID, uint32_t, uint16_t, void*, VARIANT*, void*, uint32_t*) override { return E_NOTIMPL; }

  HRESULT Initialize(Iqx2AppContext* AppContext) override {
    return qxcom::safeCall([&] {
      context_ = qxcom::ComPtr<Iqx2AppContext>(AppContext);
      Log("Initialize");
      // Which probes answer while this plug-in initialises.
      std::string seen = "查找";
      for (char letter : std::string("acdf")) {
        qxcom::ComPtr<IUnknown> answer;
        VARIANT_BOOL found = VARIANT_FALSE;
        qxcom::check(context_->QueryService(qxtest::probeIid(letter), answer.put(), &found));
        seen += std::string(" ") + letter + "=" + (found ? "1" : "0");
      }
      Log(seen);
#ifdef QXT_INIT_FAILS
      throw std::runtime_error("初始化被拒绝");
#endif
    });
  }
  HRESULT Finalize() override {
    Log("Finalize");
    context_.reset();
    return S_OK;
  }
  HRESULT MainFormCreated() override {
    Log("MainFormCreated");
    return S_OK;
  }
  HRESULT AllPluginsInitialized() override {
    Log("AllPluginsInitialized");
    return S_OK;
  }
  HRESULT GetPluginID(const char** Result) override {
#ifdef QXT_ID
    *Result = QXT_ID;
#else
    *Result = nullptr;
#endif
    return S_OK;
  }
  HRESULT GetPluginCaption(const char** Result) override {
    *Result = "测试插件";
    return S_OK;
  }

 private:
  void Log(const std::string& text) {
    if (!context_) return;
    qxcom::ComPtr<IUnknown> answer;
    VARIANT_BOOL found = VARIANT_FALSE;
    context_->QueryService(IID_IqxLog, answer.put(), &found);
    if (auto log = answer.as<IqxLog>(IID_IqxLog))
      log->Log(qxcom::WideString::fromUtf8("插件 " QXT_NAME "：" + text).get());
  }

  uint32_t count_ = 0;
  qxcom::ComPtr<Iqx2AppContext> context_;
};

// The plug-in object: made on the first call, lives until the process ends
// (never destroyed: it may still hold the host's context then).
TPlugin* plugin() {
  alignas(TPlugin) static unsigned char storage[sizeof(TPlugin)];
  static TPlugin* single = new (storage) TPlugin;
  return single;
}

HRESULT answer(IUnknown* object, IUnknown** out) {
  object->AddRef();
  *out = object;
  return S_OK;
}

}  // namespace

extern "C" HRESULT VKNQueryInterface(GUID iid, IUnknown** out) {
  *out = nullptr;
#ifdef QXT_ID
  if (iid == IID_Iqx2Plugin3) return answer(static_cast<Iqx2Plugin3*>(plugin()), out);
#else
  if (iid == IID_Iqx2Plugin2) return answer(static_cast<Iqx2Plugin2*>(plugin()), out);
#endif
  if (iid == qxtest::probeIid(QXT_LETTER)) return answer(new TProbe, out);
#ifdef QXT_THROWS_FOR_FALLBACK
  if (iid == qxtest::IID_TestFallback) throw std::runtime_error("入口出错");
#endif
#ifdef QXT_ANSWERS_FALLBACK
  if (iid == qxtest::IID_TestFallback) return answer(new TProbe, out);
#endif
#ifdef QXT_ANSWERS_LOG
  if (iid == IID_IqxLog) return answer(new TProbe, out);
#endif
  return E_NOINTERFACE;
}
