// The list part of the day-quote client's update: the stock list, the
// trade-date list and the system's sector trees into "vantix" of the shared
// data database, the institution-forecast series into "cctvdata" and the fund
// list into "fundinfo" of the same file. Each is a chunk data file published
// as a blob of the miscellaneous chunk service; its MD5 is kept under id -1 of
// "<database>:<blob>" in the checksum database.
//
// The user's own boards live in the user database (another file), which no
// blob touches.
#pragma once

#include <string>

#include "quote/client/ChunkClient.h"

namespace VKN::Client {

struct ListBlobContext {
  Ice::CommunicatorPtr communicator;
  SessionPrx session;
  ChecksumEnum& checksums;
  std::string dataFile;  // the file of the shared data database
};

// Fetches every list blob whose kept MD5 differs from the service's (every
// one with `force`) and imports it; a local file that already has the
// service's MD5 is imported without a download. Answers how many were
// imported. A failure leaves the blob's kept MD5 as it was, so it is fetched
// again next time.
int updateListBlobs(const ListBlobContext& context, bool force);

}  // namespace VKN::Client
