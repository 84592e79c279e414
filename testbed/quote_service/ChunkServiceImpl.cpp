/*
 * Answers chunk-service calls from the data folder, with the identity name selecting the chunk
 * family. readAllId lists each numbered .bin file with its MD5, sorted by id. The address calls
 * map an id or blob name to a file-service URL, but only after the file resolves. Each public call
 * first passes enter, which requires nonmutating mode and may raise a fault configured for that
 * operation name.
 */
#include "testbed/quote_service/ChunkServiceImpl.h"

#include "testbed/quote_service/DataFolder.h"
#include "testbed/quote_service/Faults.h"
#include "testbed/quote_service/ServiceConfig.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace fs = std::filesystem;

namespace Testbed {
namespace {

std::optional<int> chunkIdOf(const fs::path& file) {
  if (file.extension() != ".bin") return std::nullopt;
  const std::string stem = file.stem().string();
  int id = 0;
  const auto [end, error] = std::from_chars(stem.data(), stem.data() + stem.size(), id);
  // The whole stem must be digits: "20240105.bin" gives 20240105, while "12a.bin" gives nothing.
  if (error != std::errc() || end != stem.data() + stem.size()) return std::nullopt;
  return id;
}

}  // namespace

ChunkServiceImpl::ChunkServiceImpl(std::shared_ptr<ServiceConfig> config, std::shared_ptr<DataFolder> data)
    : config_(std::move(config)), data_(std::move(data)) {}

void ChunkServiceImpl::enter(const Ice::Current& current) {
  requireMode(current, Ice::OperationMode::Nonmutating);
  raiseConfiguredFault(*config_, current.operation);
}

std::string ChunkServiceImpl::addressOf(const std::string& servicePath) const {
  // A non-empty Hostile.Address switch replaces every returned address.
  const std::string hostile = config_->switchValue("Hostile.Address");
  if (!hostile.empty()) return hostile;
  return "sfp://files@" + config_->fileHost() + ":" + std::to_string(config_->filePort()) + servicePath;
}

void ChunkServiceImpl::readAllId(VKN::Service::ChunkInfoSeq& chunks, const Ice::Current& current) {
  enter(current);
  chunks.clear();
  const auto folder = data_->resolve("/chunks/" + current.id.name);
  if (!folder) return;  // a service that offers blobs only
  for (const auto& item : fs::directory_iterator(*folder)) {
    const auto id = chunkIdOf(item.path());
    if (id && item.is_regular_file())
      chunks.push_back(std::make_shared<VKN::Service::ChunkInfo>(*id, data_->md5(fs::canonical(item.path()))));
  }
  // Directory iteration order is unspecified, so the list is sorted by id.
  std::sort(chunks.begin(), chunks.end(), [](const auto& a, const auto& b) { return a->chunkId < b->chunkId; });
}

void ChunkServiceImpl::readAddressById(int id, std::string& address, const Ice::Current& current) {
  enter(current);
  const std::string path = "/chunks/" + current.id.name + "/" + std::to_string(id) + ".bin";
  if (!data_->resolve(path))
    throw VKN::Service::CommonErrorException("no chunk " + std::to_string(id) + " in " + current.id.name);
  address = addressOf(path);
}

void ChunkServiceImpl::readAddressByBlobName(std::string blobName, std::string& address, const Ice::Current& current) {
  enter(current);
  // Rejecting separators and the dot names keeps the blob name from naming a path outside the blob
  // folder.
  const bool plainName =
      !blobName.empty() && blobName.find_first_of("/\\") == std::string::npos && blobName != "." && blobName != "..";
  const std::string path = "/blobs/" + current.id.name + "/" + blobName + ".bin";
  if (!plainName || !data_->resolve(path)) throw VKN::Service::AccessDeniedException("no blob named " + blobName);
  address = addressOf(path);
}

}  // namespace Testbed
