// The typed chunk clients of the funds and the classroom as automation
// objects: net values, holdings and homework over their download clients,
// the homework client with the two whole classroom databases besides.
#pragma once

#include <string>

#include "quote/client/FundClients.h"
#include "quote/com/COMChunkClient.h"

namespace VKN::COM {

class CCOMFundNetValueClient final
    : public CChunkClientObject<CCOMFundNetValueClient, Iqx2FundNetValueClient, IID_Iqx2FundNetValueClient> {
 public:
  using CChunkClientObject::CChunkClientObject;
};

class CCOMFundStockClient final
    : public CChunkClientObject<CCOMFundStockClient, Iqx2FundStockClient, IID_Iqx2FundStockClient> {
 public:
  using CChunkClientObject::CChunkClientObject;
};

class CCOMHomeworkClient final
    : public CChunkClientObject<CCOMHomeworkClient, IHomeworkChunkClient, IID_IHomeworkChunkClient> {
 public:
  CCOMHomeworkClient(const CInternalContextClient& context, const Util::Handle<Client::CHomeworkClient>& client)
      : CChunkClientObject(context, client), homework_(client) {}

  // The course list ("course") into the local store, unless it is current.
  HRESULT DownloadHomework() override {
    return networkCall(*this, [&] { homework_->downloadCourse(); });
  }
  // The lesson dates of every course ("homeworkindex"), the same way.
  HRESULT DownloadHomeworkIndex() override {
    return networkCall(*this, [&] { homework_->downloadHomeworkIndex(); });
  }

 private:
  Util::Handle<Client::CHomeworkClient> homework_;
};

// The new typed client of "fundnetvalue", "fundquarterstock" or "homework"
// with its local store (the funds in the file of the shared quote database,
// the classroom in the host's "datapath" followed by "bdata.bin"); empty for
// another name.
qxcom::ComPtr<IChunkClient> makeFundChunkClient(const std::string& name, const CInternalContextClient& context,
                                                const Ice::CommunicatorPtr& communicator,
                                                const Client::SessionPrx& session);

}  // namespace VKN::COM
