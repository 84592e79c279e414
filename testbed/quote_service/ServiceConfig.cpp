/*
 * Wraps the Ice properties under the "QuoteService." prefix. The data folder, file host and port
 * are read once in the constructor. Users, keys, versions and switches are read from the
 * properties at each call.
 */
#include "testbed/quote_service/ServiceConfig.h"

#include <stdexcept>

namespace Testbed {

// Members initialise in declaration order with properties_ first, so the later initialisers can
// read from it.
ServiceConfig::ServiceConfig(Ice::PropertiesPtr properties)
    : properties_(std::move(properties)),
      dataDir_(properties_->getProperty("QuoteService.DataDir")),
      fileHost_(properties_->getPropertyWithDefault("QuoteService.FileHost", "127.0.0.1")),
      filePort_(properties_->getPropertyAsInt("QuoteService.FilePort")) {
  if (dataDir_.empty()) throw std::runtime_error("QuoteService.DataDir is not set");
  // A missing FilePort reads as 0 and is refused like any value outside 1 to 65535.
  if (filePort_ <= 0 || filePort_ > 65535) throw std::runtime_error("QuoteService.FilePort is not a port");
}

std::optional<std::string> ServiceConfig::password(const std::string& user) const {
  const std::string key = "QuoteService.User." + user;
  // getPropertiesForPrefix returns only keys that are set, so a user with an empty password
  // differs from a missing one. The exact count skips longer names that share the prefix.
  if (properties_->getPropertiesForPrefix(key).count(key) == 0) return std::nullopt;
  return properties_->getProperty(key);
}

std::string ServiceConfig::userKey(const std::string& user) const {
  return properties_->getProperty("QuoteService.UserKey." + user);
}

// Writes into the live properties, so the key lasts for the life of the process and every later
// lookup sees it.
void ServiceConfig::setUserKey(const std::string& user, const std::string& key) {
  properties_->setProperty("QuoteService.UserKey." + user, key);
}

int ServiceConfig::minClientVersion() const {
  // Unset values fall back to 217 here and 211 below.
  return properties_->getPropertyAsIntWithDefault("QuoteService.MinClientVersion", 217);
}

int ServiceConfig::databaseVersion() const {
  return properties_->getPropertyAsIntWithDefault("QuoteService.DatabaseVersion", 211);
}

std::string ServiceConfig::switchValue(const std::string& name) const {
  return properties_->getProperty("QuoteService." + name);
}

int ServiceConfig::switchInt(const std::string& name, int fallback) const {
  return properties_->getPropertyAsIntWithDefault("QuoteService." + name, fallback);
}

}  // namespace Testbed
