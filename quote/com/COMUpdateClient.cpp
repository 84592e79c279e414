/*
 * Drives a program update against a file service reached through a login router. Connect logs in
 * and builds the file client. GetFileTree then compares the remote folder with a local one and
 * stages the manifest files. Download fetches what a node marks and checks every fetched file
 * against the signed manifest. Tree nodes share one FileTree through handles, so a flag set on a
 * node object is what a later Download reads. Any transfer call made before a successful Connect
 * fails in fileClient().
 */
#include "quote/com/COMUpdateClient.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/os/update_manifest.h"
#include "quote/com/COMErrorHandlers.h"
#include "quote/com/COMHandOut.h"
#include "quote/com/COMLogin.h"
#include "quote/db/AutomationConvert.h"
#include "quote/pub/PathUtil.h"
#include "quote/service/Endpoints.h"
#include "quote/service/RouterSession.h"

namespace VKN::COM {

namespace {

constexpr const char* kSourceName = "COMUpdateClient";

namespace FS2 = FileSystem2;

HRESULT answer(int32_t value, int32_t* result) {
  if (!result) return E_POINTER;
  *result = value;
  return S_OK;
}

HRESULT answer(const std::string& utf8, BSTR* result) {
  if (!result) return E_POINTER;
  *result = qxcom::WideString::fromUtf8(utf8).detach();
  return S_OK;
}

std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty string; nothing here throws for it.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files a download run fetched, in order.
class FetchedFiles : public Client::IDownloadCallback {
 public:
  void beforeNode(Client::FileTree*, bool&, bool&) override {}
  // Every node the run reports after handling it is recorded in order, and verifyStaged later
  // checks exactly these.
  void afterNode(Client::FileTree* node) override { files.push_back(node); }
  std::vector<Client::FileTree*> files;
};

// File names cross as UTF-16 and are UTF-8 here.
std::string utf8Of(BSTR text) {
  // The length comes from SysStringLen, so embedded nulls are kept; a null BSTR gives an empty
  // name.
  return text ? qxcom::utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : std::string();
}

bool isManifestFile(const std::string& relative) {
  return relative == qxos::updateManifestName || relative == qxos::updateSignatureName;
}

}  // namespace

// ---- tree nodes -----------------------------------------------------------------

HRESULT CInternalFileTree::Get_ChildCount(int32_t* Result) {
  return answer(static_cast<int32_t>(node_->children.size()), Result);
}

HRESULT CInternalFileTree::Get_Child(int32_t Index, Iqx2FileTree** Result) {
  if (!Result) return E_POINTER;
  // The range is checked before any object is made. The child shares this node's folders, so
  // deeper nodes still reach the tree's local and staging paths.
  if (Index < 0 || static_cast<std::size_t>(Index) >= node_->children.size()) return E_INVALIDARG;
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    qxcom::ComPtr<Iqx2FileTree> child(
        new CInternalFileTree(node_->children[static_cast<std::size_t>(Index)], folders_));
    *Result = child.detach();
  });
}

HRESULT CInternalFileTree::Get_Path(BSTR* Result) { return answer(node_->localPath, Result); }
HRESULT CInternalFileTree::Get_LocalPath(BSTR* Result) { return answer(node_->name, Result); }
HRESULT CInternalFileTree::Get_Count(int32_t* Result) { return answer(node_->needsDownload, Result); }

HRESULT CInternalFileTree::Set_Count(int32_t Value) {
  // Writes the shared node, so marking or unmarking a file here changes what a later Download
  // fetches.
  node_->needsDownload = Value;
  return S_OK;
}

HRESULT CInternalFileTree::Get_Size(int32_t* Result) { return answer(node_->existsLocally, Result); }
HRESULT CInternalFileTree::Get_Time(int32_t* Result) { return answer(node_->existsRemotely, Result); }
HRESULT CInternalFileTree::Get_Checksum(int32_t* Result) { return answer(node_->remoteSize, Result); }
HRESULT CInternalFileTree::Get_Version(int32_t* Result) { return answer(node_->localSize, Result); }
HRESULT CInternalFileTree::Get_Flags(int32_t* Result) { return answer(node_->isDirectory, Result); }

// ---- update client ------------------------------------------------------------

HRESULT CInternalUpdateClient::Connect(BSTR User, BSTR Password, BSTR Router) {
  Ice::CommunicatorPtr communicator;
  std::string host;
  HRESULT result = S_OK;
  try {
    result =
        login(Util::bstrToString(User), Util::bstrToString(Password), Util::bstrToString(Router), communicator, host);
  } catch (...) {
    result = reportNetworkFailure(QX_COM_HERE(kSourceName), *this);
  }
  // A refused login nulls the communicator, so the file service is left alone and fileClient_
  // keeps any earlier connection.
  if (result == E_FAIL || !communicator) return result;
  try {
    connectFileService(communicator, host);
  } catch (...) {
    return reportNetworkFailure(QX_COM_HERE(kSourceName), *this);
  }
  return result;
}

HRESULT CInternalUpdateClient::login(const std::string& user, const std::string& password,
                                     const std::string& routerText, Ice::CommunicatorPtr& communicator,
                                     std::string& host) {
  const RouterAddress address = parseRouterAddress(routerText);
  host = address.host;
  log("%s 连接服务器 %s", qxcom::gbkToUtf8(user).c_str(), address.proxyText.c_str());
  communicator = destroyedWithLastHolder(Service::makeClientCommunicator());
  communicator->setDefaultRouter(Ice::checkedCast<Glacier2::RouterPrx>(communicator->stringToProxy(address.proxyText)));
  const auto router = Ice::checkedCast<Glacier2::RouterPrx>(communicator->getDefaultRouter());
  // A router that is missing or of the wrong type throws here; Connect turns that into a network
  // failure report.
  if (!router) throw IceUtil::NullHandleException(__FILE__, __LINE__);

  // An old client must still be able to fetch its update: always "999".
  Ice::Context context{{"clientversion", "999"}, {"hardwareid", kHardwareId}};
  const auto users = openUserDatabase(*this);
  context["userkey"] = takeStoredUserKey(*users, user, host);
  RouterLogin routerLogin(router, *this);
  try {
    routerLogin.open(user, password, host, context, *users);
  } catch (...) {
    // The refusal report also releases whatever the router login had set up partway.
    const HRESULT refused =
        reportLoginRefusal(QX_COM_HERE(kSourceName), [&routerLogin] { routerLogin.releaseHalfMade(); });
    // Clearing the communicator is how Connect learns not to go on to the file service.
    communicator = nullptr;
    return refused;
  }
  return S_OK;
}

void CInternalUpdateClient::connectFileService(const Ice::CommunicatorPtr& communicator,
                                               const std::string& routerHost) {
  std::string host = getValue("updatehost");
  if (host.empty()) host = routerHost;
  std::string port = getValue("updateport");
  if (port.empty()) port = kDefaultPort;
  std::string proxyText, identity, path;
  const std::string address = std::string("sfp://") + kIdentity + "@" + host + ":" + port + kRemoteFolder;
  if (!Service::sfpUrlToEndpoint(address, proxyText, identity, path))
    VKN_THROW(Util::CVKNException, "property:updatehost not valid(%s).", address.c_str());
  const auto service = Ice::checkedCast<FS2::SuperFTPServicePrx>(communicator->stringToProxy(proxyText));
  if (!service) throw IceUtil::NullHandleException(__FILE__, __LINE__);
  // The new file client replaces the old one only after every step above has succeeded.
  fileClient_ = new Client::InternalSFPClient(service, communicator);
}

const Util::Handle<Client::InternalSFPClient>& CInternalUpdateClient::fileClient() const {
  if (!fileClient_) VKN_THROW(Util::CVKNException, "update client is not connected");
  return fileClient_;
}

HRESULT CInternalUpdateClient::GetFileTree(BSTR LocalFolder, BSTR StagingFolder, Iqx2FileTree** Result) {
  if (!Result) return E_POINTER;
  try {
    const std::string local = utf8Of(LocalFolder);
    const std::string staging = utf8Of(StagingFolder);
    updateKey();  // the manifest is staged below: nothing is fetched without a key
    Util::Handle<Client::FileTree> root(new Client::FileTree);
    fileClient()->buildTree(local, kRemoteFolder, staging, root);
    stageManifest(*root);
    // The root's local path and target path become the local and staging folders that every node
    // object of this tree shares. Download later reads the staging one to resolve manifest paths.
    auto folders = std::make_shared<CUpdateTreeFolders>(CUpdateTreeFolders{root->localPath, root->targetPath});
    qxcom::ComPtr<Iqx2FileTree> node(new CInternalFileTree(root, std::move(folders)));
    *Result = node.detach();
    return S_OK;
  } catch (...) {
    return reportTransferFailure(QX_COM_HERE(kSourceName));
  }
}

void CInternalUpdateClient::stageManifest(const Client::FileTree& root) {
  for (const auto& child : root.children) {
    // Only direct children of the root qualify: files present remotely, marked for download, and
    // named as the manifest or its signature.
    if (child->isDirectory != 0 || child->existsRemotely != 1 || !child->needsDownload || !isManifestFile(child->name))
      continue;
    fileClient()->download(child->remotePath, child->targetPath, child->remoteSize, kPieceLength, child->remoteMd5);
  }
}

HRESULT CInternalUpdateClient::Download(IUnknown* Node) {
  const auto tree = qxcom::ComPtr<IUnknown>(Node).as<Iqx2FileTree>(IID_Iqx2FileTree);
  // Only nodes made by this module pass the cast; another implementation of the interface gets
  // E_INVALIDARG.
  const auto* node = dynamic_cast<CInternalFileTree*>(tree.get());
  if (!node) return E_INVALIDARG;
  try {
    // The key is read before the run, so a missing key stops Download with nothing fetched.
    const std::string key = updateKey();
    FetchedFiles fetched;
    std::exception_ptr failure;
    // The inner block ends the listening scopes and the task before verification. It keeps the
    // run's exception aside, so files fetched before a failure are still checked.
    try {
      Client::FileDownloadTask task(fileClient(), &fetched);
      const CListeningScope runEvents(task.taskEvents(), progress_);
      const CListeningScope pieceEvents(fileClient()->events(), fileProgress_);
      task.run(node->node());
    } catch (...) {
      failure = std::current_exception();
    }
    verifyStaged(fetched.files, node->folders(), key);
    // The run's own failure is raised only after verification has passed; a verification failure
    // is reported in its place.
    if (failure) std::rethrow_exception(failure);
    return S_OK;
  } catch (...) {
    return reportTransferFailure(QX_COM_HERE(kSourceName));
  }
}

std::string CInternalUpdateClient::updateKey() const {
  std::string key = getValue(qxos::updateKeySetting);
  if (key.empty()) VKN_THROW(Util::CVKNException, "%s", qxos::missingUpdateKeyText);
  return key;
}

void CInternalUpdateClient::verifyStaged(const std::vector<Client::FileTree*>& fetched,
                                         const CUpdateTreeFolders& folders, const std::string& key) const {
  if (fetched.empty()) return;
  // A refused file is deleted from staging, and its node is marked as absent and needing download,
  // so the node again asks to be fetched.
  const auto refuse = [&](Client::FileTree* node) {
    Util::removeFile(node->targetPath);
    node->existsLocally = 0;
    node->needsDownload = 1;
  };
  const std::filesystem::path staging(folders.staging);
  // The manifest is read from staging when one was just staged there, otherwise from the local
  // folder's copy.
  const std::filesystem::path manifestFolder =
      std::filesystem::exists(staging / qxos::updateManifestName) ? staging : std::filesystem::path(folders.local);
  const std::string manifest = readWhole(manifestFolder / qxos::updateManifestName);
  const std::string signature = readWhole(manifestFolder / qxos::updateSignatureName);
  std::map<std::string, qxos::UpdateManifestEntry> listed;
  try {
    if (!qxos::verifyManifestSignature(manifest, signature, key))
      VKN_THROW(Util::CVKNException, "%s", "更新清单的签名无效");
    // A path listed twice keeps its last entry.
    for (auto& entry : qxos::parseUpdateManifest(manifest)) listed[entry.path] = std::move(entry);
  } catch (const qxos::UpdateManifestError& refused) {
    for (Client::FileTree* node : fetched) refuse(node);
    VKN_THROW(Util::CVKNException, "%s", refused.what());
  } catch (...) {
    for (Client::FileTree* node : fetched) refuse(node);
    throw;
  }

  std::string firstRefused;
  for (Client::FileTree* node : fetched) {
    // Paths are made relative to staging with forward slashes to match the manifest keys; for
    // example, staging/bin/a.dll becomes bin/a.dll.
    const std::string relative = std::filesystem::path(node->targetPath).lexically_relative(staging).generic_string();
    if (isManifestFile(relative)) continue;
    const auto found = listed.find(relative);
    std::error_code error;
    const auto size = std::filesystem::file_size(node->targetPath, error);
    // A file passes only when it is listed, its size is readable and equal, and its SHA-256 is
    // equal. The hash is computed only after the cheaper checks pass.
    if (found != listed.end() && !error && size == found->second.size &&
        qxos::sha256OfFile(node->targetPath) == found->second.sha256)
      continue;
    refuse(node);
    if (firstRefused.empty()) firstRefused = relative;
  }
  // Every failing file is refused, but only the first one's path is named in the error.
  if (!firstRefused.empty()) VKN_THROW(Util::CVKNException, "更新文件未通过校验:%s", firstRefused.c_str());
}

HRESULT CInternalUpdateClient::reportTransferFailure(ComLocation where) const noexcept {
  try {
    // Rethrowing needs an exception in flight, so this is called only from inside catch handlers.
    throw;
  } catch (const FS2::FileIOException& error) {
    // The file client's own refusals (a cancelled or damaged transfer) carry
    // their reason, which the printed form of the exception leaves out.
    try {
      // Throwing the wrapped reason lets reportNetworkFailure see the module exception instead of
      // the file service's one.
      VKN_THROW(Util::CVKNException, "%s", error.reason.c_str());
    } catch (...) {
      return reportNetworkFailure(where, *this);
    }
  } catch (...) {
    return reportNetworkFailure(where, *this);
  }
}

// During Download, fileProgress_ hears the file client's piece events, while progress_ hears the
// task's run events.
HRESULT CInternalUpdateClient::Get_ProgressEvent(IProgressEvent** Result) { return progress_.getSink(Result); }
HRESULT CInternalUpdateClient::Set_ProgressEvent(IProgressEvent* Sink) { return progress_.setSink(Sink); }
HRESULT CInternalUpdateClient::Get_FileEvent(IProgressEvent** Result) { return fileProgress_.getSink(Result); }
HRESULT CInternalUpdateClient::Set_FileEvent(IProgressEvent* Sink) { return fileProgress_.setSink(Sink); }

IUnknown* makeUpdateClient(const CInternalQX50Plugin3& plugin) {
  return handOut<Iqx2UpdateClient>(new CInternalUpdateClient, plugin);
}

}  // namespace VKN::COM
