// The quarterly finance part of the day-quote client's update: new income
// statements and balance sheets are fetched into the finance tables of the
// shared data database's file, and each statement also becomes a finance
// value of the finance indicator store, which the finance pack reads.
#pragma once

#include <string>

#include "quote/client/ChunkClient.h"
#include "quote/vantix/io/IndexCacheInterface.h"

namespace VKN::Client {

struct FinanceUpdateContext {
  Ice::CommunicatorPtr communicator;
  SessionPrx session;
  std::string dataFile;  // the file of the shared data database
  Event::EventSource& fileEvents;
};

// Income statements, then balance sheets (each only when the store knows
// its indicator). A chunk counts as fetched only when its quarter file
// imported whole. A stop request during the income statements skips the
// balance sheets and the end event. The temporary files are deleted in every
// case.
void updateFinanceTables(const FinanceUpdateContext& context, bool full);

// The finance indicator store of the shared data database's file, cached
// without a bound.
Vantix::Util::InterfaceHandle<Vantix::IO::IIndexCache> financeStore(const std::string& dataFile);

// Bytes of the finance value of one statement: 2, stock id, quarter code,
// every figure widened to a double.
template <class Record>
ByteArray financeValue(const Record& record);

}  // namespace VKN::Client
