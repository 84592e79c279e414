// The quote module's plug-in object: one per process, handed to the host by
// the module's entry. Its start-up reads the host's application values,
// publishes the module's settings, starts the database thread, opens the
// environment and the shared databases; its object factory makes every
// other object the module hands out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/paths.h"
#include "quote/com/InternalContextClient.h"
#include "quote/com/QX50Object.h"
#include "quote/db/Allocator.h"
#include "quote/db/AtlModuleWrapper.h"
#include "quote/db/ClientDBEnv.h"
#include "quote/db/SharedDB.h"
#include "quote/db/TableOpener.h"
#include "quote/pub/Handle.h"
#include "quote/pub/NamedObjects.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

namespace VKN::COM {

// Copied into every login session factory; nothing here fills it.
struct CSessionDefaults {
  std::string text1;
  std::string text2;
  std::int32_t integer1 = -1;
  std::int32_t integer2 = -1;
  std::int32_t integer3 = -1;
  float real1 = -1.0f;
  float real2 = -1.0f;
  float real3 = -1.0f;
};

class CInternalQX50Plugin3 final : public CQX50Object<CInternalQX50Plugin3, Iqx2Plugin3, IID_Iqx2Plugin3>,
                                   public CInternalContextClient {
 public:
  static constexpr qxcom::InterfaceEntry<CInternalQX50Plugin3> interfaceTable[] = {
      qxcom::interfaceEntry<CInternalQX50Plugin3, Iqx2Plugin3>(IID_Iqx2Plugin3),
      qxcom::interfaceEntry<CInternalQX50Plugin3, Iqx2Plugin3>(IID_Iqx2Plugin2)};

  // The plug-in's identifier and caption.
  static constexpr const char* kPluginID = QXPLUGIN_qxfeed.Id;
  static constexpr const char* kPluginCaption = QXPLUGIN_qxfeed.Caption;
  // Reported to the main window once it exists.
  static constexpr std::int32_t kReadyLevel = 208;
  // Size of the envpath and tempdata sections: the longest path with its NUL.
  static constexpr std::int32_t kPathSectionSize = static_cast<std::int32_t>(qxos::kMaxPath);

  CInternalQX50Plugin3();
  ~CInternalQX50Plugin3() override;

  // The module's pointer to its plug-in object is cleared under the same
  // lock that hands the object out, when the last reference goes.
  std::uint32_t Release() override;

  // Iqx2Plugin2
  HRESULT Initialize(Iqx2AppContext* AppContext) override;
  HRESULT Finalize() override;
  HRESULT MainFormCreated() override;
  HRESULT AllPluginsInitialized() override;
  // Iqx2Plugin3
  HRESULT GetPluginID(const char** Result) override;
  HRESULT GetPluginCaption(const char** Result) override;

  // Start-up from the application values: 0 when the module is ready, -1
  // after a failure was reported. Exceptions of the store pass.
  virtual std::int32_t loadSettings();
  // The object factory: a new object for a known identifier (S_OK), E_FAIL
  // for an unknown one, E_NOTIMPL for an object not built yet.
  virtual HRESULT createObject(REFIID iid, void** out);

  // What the factory gives the objects it makes; set by a successful start-up.
  const CInternalContextClient& contextClient() const { return *this; }
  const std::string& quoteDataPath() const { return quoteDataPath_; }
  const std::string& indexCachePath() const { return indexCachePath_; }
  const std::string& environmentPath() const { return environmentPath_; }
  const std::string& personalValuesPath() const { return personalValuesPath_; }
  const std::string& fdata211Identifier() const { return fdata211Identifier_; }
  const Util::Handle<VKNChunk::CSharedDB>& data21Database() const { return data21_; }
  const Util::Handle<VKNChunk::CSharedDB>& fdata211Database() const { return fdata211_; }
  const Util::Handle<VKNChunk::CSharedDB>& qx21Database() const { return qx21_; }
  const Util::Handle<VKNChunk::CSharedDBMap>& data211Map() const { return data211Map_; }
  const Util::Handle<VKNChunk::CSharedDBMap>& index211Map() const { return index211Map_; }
  const CSessionDefaults& sessionDefaults() const { return sessionDefaults_; }
  std::int32_t fixFlag() const { return fixFlag_; }
  std::int32_t cacheSize() const { return cacheSize_; }

 private:
  using Base = CQX50Object<CInternalQX50Plugin3, Iqx2Plugin3, IID_Iqx2Plugin3>;

  Util::Handle<VKNChunk::CSharedDB> data21_;
  Util::Handle<VKNChunk::CSharedDB> fdata211_;
  Util::Handle<VKNChunk::CSharedDB> qx21_;
  Util::Handle<VKNChunk::CSharedDBMap> data211Map_;
  Util::Handle<VKNChunk::CSharedDBMap> index211Map_;
  std::unique_ptr<VKNChunk::CTableOpener> indexTableOpener_;
  std::string fdata211Identifier_;
  Util::Handle<Util::CInternalSharedMemory> envPathSection_;
  Util::Handle<Util::CInternalSharedMemory> tempDataSection_;
  Util::Handle<Util::CInternalSharedMemory> fixDbSection_;
  Util::Handle<Util::CInternalSharedMemory> dbCacheSizeSection_;
  Util::Handle<Util::CSharedString> logPath_;
  Util::Handle<VKNChunk::CSharedClientDbEnv> environment_;
  Util::CSharedAtlModuleWrapper moduleWrapper_;
  std::unique_ptr<Util::CAllocatorHost> allocatorHost_;
  std::int32_t fixFlag_ = 0;
  std::int32_t cacheSize_ = 0;
  std::string quoteDataPath_;
  std::string indexCachePath_;
  std::string environmentPath_;
  std::string personalValuesPath_;
  CSessionDefaults sessionDefaults_;
};

// The module's entry: Iqx2Plugin3 gives the one plug-in object (made on the
// first request); any other identifier goes to its object factory, and is
// E_NOTIMPL while no plug-in object exists.
HRESULT queryModuleInterface(REFIID iid, void** out) noexcept;

}  // namespace VKN::COM
