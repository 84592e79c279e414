/*
 * Wraps the "userinfo" store so that a user key is protected by the platform secret store on the
 * way in and revealed on the way out. flush(record) protects the key; getUser and readDuplicates
 * reveal it. getUser also rewrites a record whose key is still in the clear.
 */
#include "quote/typed/UserInfoChunkEnum.h"

#include "platform/os/secret_store.h"

namespace VKN::VKNChunk {

namespace {

// The user key as stored: protected, empty stays empty.
std::string protectKey(const std::string& key) {
  // A key that is already protected passes unchanged, so rewriting a record never protects it
  // twice.
  if (key.empty() || qxos::SecretStore::isProtected(key)) return key;
  return qxos::SecretStore().protect(key);
}

std::string revealKey(const std::string& stored) {
  // A clear stored key is answered as it is. A key that fails to unprotect reads as empty instead
  // of raising.
  if (!qxos::SecretStore::isProtected(stored)) return stored;
  try {
    return qxos::SecretStore().unprotect(stored);
  } catch (const qxos::SecretError&) {
    return {};
  }
}

}  // namespace

int CUserInfoChunkEnum::readDuplicates(std::vector<UserInfo>& out, const ChunkDataType::StringIndex& name,
                                       bool decode) {
  const int count = CVKNChunkEnum::readDuplicates(out, name, decode);
  for (UserInfo& record : out) record.text = revealKey(record.text);
  return count;
}

int CUserInfoChunkEnum::getUser(const std::string& name, UserInfo& out) {
  std::vector<UserInfo> stored;
  // The base read gives the stored form, which is needed to see whether the key is still clear.
  CVKNChunkEnum::readDuplicates(stored, name, true);
  if (stored.empty()) return -1;
  UserInfo& record = stored.front();
  if (!record.text.empty() && !qxos::SecretStore::isProtected(record.text)) {
    flush(record);  // an old clear key: store it protected from now on
  }
  record.text = revealKey(record.text);
  out = std::move(record);
  return 0;
}

int CUserInfoChunkEnum::flush(const UserInfo& record) {
  std::vector<UserInfo> one{record};
  one.front().text = protectKey(record.text);
  // The key is protected on a copy, so the caller's record is not changed. Answers 0 only when
  // exactly one record was inserted.
  return insertAll(one, true, DB_KEYFIRST) == 1 ? 0 : -1;
}

// Syncs the Berkeley DB memory pool to disk; a closed store answers 0.
int CUserInfoChunkEnum::flush() { return isOpen() ? getDbEnv()->memp_sync(nullptr) : 0; }

}  // namespace VKN::VKNChunk
