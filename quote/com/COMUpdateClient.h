// The program update: the update client (Iqx2UpdateClient) logs in through
// the router of a chosen server, reaches the update file service "rootdir"
// behind it, builds the tree of its folder "/dist21/" against a local folder
// and fetches the files the tree marks into a staging folder. A fetched file
// stays in the staging folder only when the signed update manifest lists it
// with its size and SHA-256; nothing is moved into the local folder here.
// Without the update key setting ("updatekey") nothing is fetched at all.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quote/com/COMError.h"
#include "quote/com/COMProgressThunk.h"
#include "quote/com/InternalContextClient.h"
#include "quote/com/QX50Object.h"
#include "quote/service/sfpclient.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

class CInternalQX50Plugin3;

// The folders of one tree, shared by its node objects.
struct CUpdateTreeFolders {
  std::string local;
  std::string staging;
};

// One node of an update tree. The node (and its children) live as long as
// any node object refers to them.
class CInternalFileTree final : public CQX50Object<CInternalFileTree, Iqx2FileTree, IID_Iqx2FileTree> {
 public:
  CInternalFileTree(Util::Handle<Client::FileTree> node, std::shared_ptr<const CUpdateTreeFolders> folders)
      : node_(std::move(node)), folders_(std::move(folders)) {}

  HRESULT Get_ChildCount(int32_t* Result) override;
  // E_INVALIDARG for an index outside 0 .. count - 1.
  HRESULT Get_Child(int32_t Index, Iqx2FileTree** Result) override;
  HRESULT Get_Path(BSTR* Result) override;       // the local path
  HRESULT Get_LocalPath(BSTR* Result) override;  // the name
  HRESULT Get_Count(int32_t* Result) override;   // the need-download flag
  HRESULT Set_Count(int32_t Value) override;
  HRESULT Get_Size(int32_t* Result) override;      // present locally
  HRESULT Get_Time(int32_t* Result) override;      // present remotely
  HRESULT Get_Checksum(int32_t* Result) override;  // remote size
  HRESULT Get_Version(int32_t* Result) override;   // local size
  HRESULT Get_Flags(int32_t* Result) override;     // a folder

  const Util::Handle<Client::FileTree>& node() const { return node_; }
  const CUpdateTreeFolders& folders() const { return *folders_; }

 private:
  Util::Handle<Client::FileTree> node_;
  std::shared_ptr<const CUpdateTreeFolders> folders_;
};

class CInternalUpdateClient final : public CQX50Object<CInternalUpdateClient, Iqx2UpdateClient, IID_Iqx2UpdateClient>,
                                    public CInternalContextClient {
 public:
  // The update file service: identity, default port and folder.
  static constexpr const char* kIdentity = "rootdir";
  static constexpr const char* kDefaultPort = "10021";
  static constexpr const char* kRemoteFolder = "/dist21/";
  static constexpr std::int32_t kPieceLength = 5120;

  // Builds the tree of the remote folder against the local folder (both
  // folders are made when missing) and stages a changed manifest and its
  // signature at once. Fails without the update key setting.
  HRESULT GetFileTree(BSTR LocalFolder, BSTR StagingFolder, Iqx2FileTree** Result) override;
  // Fetches what the node (a file, or a folder with everything below it)
  // marks into the staging folder, then checks each fetched file against
  // the signed manifest; a file that fails is deleted and the call fails.
  // Fails without the update key setting, before anything is fetched.
  HRESULT Download(IUnknown* Node) override;
  // Logs in at the router "host:port" and reaches the update file service
  // behind it. A refused login is E_FAIL and keeps an earlier connection.
  HRESULT Connect(BSTR User, BSTR Password, BSTR Router) override;
  HRESULT Get_ProgressEvent(IProgressEvent** Result) override;
  HRESULT Set_ProgressEvent(IProgressEvent* Sink) override;
  HRESULT Get_FileEvent(IProgressEvent** Result) override;
  HRESULT Set_FileEvent(IProgressEvent* Sink) override;

 private:
  HRESULT login(const std::string& user, const std::string& password, const std::string& routerText,
                Ice::CommunicatorPtr& communicator, std::string& host);
  void connectFileService(const Ice::CommunicatorPtr& communicator, const std::string& routerHost);
  const Util::Handle<Client::InternalSFPClient>& fileClient() const;
  void stageManifest(const Client::FileTree& root);
  // The network handler set, with the reason of a file failure kept as a
  // module failure (QX_ERR_VKN_EXCEPTION; the reason goes to the host log).
  HRESULT reportTransferFailure(ComLocation where) const noexcept;
  // The update key setting; raises the module exception when it is not set.
  std::string updateKey() const;
  void verifyStaged(const std::vector<Client::FileTree*>& fetched, const CUpdateTreeFolders& folders,
                    const std::string& key) const;

  Util::Handle<Client::InternalSFPClient> fileClient_;
  CProgressHandlerThunk progress_;
  CProgressHandlerThunk fileProgress_;
};

// The factory's maker.
IUnknown* makeUpdateClient(const CInternalQX50Plugin3& plugin);

}  // namespace VKN::COM
