/*
 * Makes the stock data library's quote and indicator caches on request and keeps a handle to each
 * in one of two vectors, so the raw automation addresses it returns stay valid until the factory
 * is destroyed. The shared variant wires a reader and a writer over one CSharedDB into a fresh
 * indicator cache and loads it. The destructor flushes each indicator cache's pending values
 * before the vectors release them.
 */
#include "quote/com/COMCacheFactory.h"

#include <string>

#include "quote/com/COMIndexCache.h"
#include "quote/com/COMStoreAddresses.h"
#include "quote/db/SharedDB.h"
#include "quote/vantix/io/DefaultIndexCache.h"
#include "quote/vantix/io/DefaultIndexReader.h"
#include "quote/vantix/io/DefaultIndexWriter.h"
#include "quote/vantix/io/DefaultQuoteCache.h"

namespace VKN::COM {

namespace {

using Vantix::IO::DefaultIndexCache;
using Vantix::IO::DefaultIndexReader;
using Vantix::IO::DefaultIndexWriter;
using Vantix::IO::DefaultQuoteCache;
using Vantix::Util::InterfaceHandle;

constexpr const char* kSourceName = "COMCacheFactory";

// Null becomes the empty string, so the create calls always receive a string.
std::string textOf(const char* text) { return text ? text : ""; }

}  // namespace

CCOMCacheFactory::~CCOMCacheFactory() {
  // Runs before the members are destroyed, so every indicator cache is still held while its
  // pending values are written.
  for (const auto& cache : indexCaches_) flushPendingValues(*cache);
}

QxQuoteCache* CCOMCacheFactory::CreateQuoteCache(const char* ShareName, const char* Database) {
  return guardedValue(QX_COM_HERE(kSourceName), [&] {
    quoteCaches_.push_back(DefaultQuoteCache::create(textOf(ShareName), textOf(Database)));
    // The vector keeps the handle alive; the returned address is only borrowed from it.
    return automationAddress(quoteCaches_.back().get());
  });
}

QxIndexCache* CCOMCacheFactory::CreateIndexCache(const char* ShareName, const char* Database) {
  return guardedValue(QX_COM_HERE(kSourceName), [&] {
    indexCaches_.push_back(DefaultIndexCache::create(textOf(ShareName), textOf(Database), "", ""));
    return automationAddress(indexCaches_.back().get());
  });
}

QxIndexCache* CCOMCacheFactory::CreateSharedQuoteCache(const char* ShareName, const char* Database) {
  return guardedValue(QX_COM_HERE(kSourceName), [&] {
    std::string name = textOf(ShareName), identifier = textOf(Database);
    // Both a null and an empty argument fall back to the defaults here.
    if (name.empty()) name = DefaultIndexCache::kDefaultIndexSharingName;
    if (identifier.empty()) identifier = kDefaultHashIndexDatabaseId;
    Util::Handle<VKNChunk::CSharedDB> database = new VKNChunk::CSharedDB(name, identifier);
    InterfaceHandle<DefaultIndexReader> reader = new DefaultIndexReader;
    reader->setDB(database);
    InterfaceHandle<DefaultIndexWriter> writer = new DefaultIndexWriter;
    // The reader and the writer share the same database object.
    writer->setDB(database);
    InterfaceHandle<DefaultIndexCache> cache = new DefaultIndexCache;
    cache->set_IndexReader(reader);
    cache->set_IndexWriter(writer);
    // Loaded before being kept, so a failing load throws out of the lambda and leaves indexCaches_
    // unchanged.
    cache->load();
    indexCaches_.push_back(cache);
    return automationAddress(indexCaches_.back().get());
  });
}

IUnknown* makeCacheFactory(const CInternalQX50Plugin3& /*plugin*/) {
  // The plugin is not used; detach passes the reference held by the ComPtr to the caller.
  qxcom::ComPtr<Iqx2CacheFactory> held(new CCOMCacheFactory);
  return held.detach();
}

}  // namespace VKN::COM
