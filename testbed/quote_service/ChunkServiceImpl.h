#pragma once
// One chunk service per chunk name, served by a default servant of the
// category "chunk": the name of the identity is the chunk name. Chunk files
// are <data>/chunks/<name>/<id>.bin, blobs <data>/blobs/<name>/<blob>.bin.

#include "quote/service/QuoteService.h"

#include <memory>

namespace Testbed {

class ServiceConfig;
class DataFolder;

class ChunkServiceImpl : public VKN::Service::ChunkService {
 public:
  ChunkServiceImpl(std::shared_ptr<ServiceConfig> config, std::shared_ptr<DataFolder> data);

  void readAllId(VKN::Service::ChunkInfoSeq& chunks, const Ice::Current& current) override;
  void readAddressById(int id, std::string& address, const Ice::Current& current) override;
  void readAddressByBlobName(std::string blobName, std::string& address, const Ice::Current& current) override;

 private:
  void enter(const Ice::Current& current);
  std::string addressOf(const std::string& servicePath) const;

  std::shared_ptr<ServiceConfig> config_;
  std::shared_ptr<DataFolder> data_;
};

}  // namespace Testbed
