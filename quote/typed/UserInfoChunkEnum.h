// The user information store "userinfo": one record per login name. The
// user key (the record's text) is the credential the service accepts at
// login, so the store keeps it only in the protected form of the secret
// store; readers get the clear key.
#pragma once

#include <string>
#include <vector>

#include "quote/chunk/VKNChunkEnum.h"
#include "quote/typed/UserInfo.h"

namespace VKN::VKNChunk {

class CUserInfoChunkEnum
    : public CVKNChunkEnum<UserInfo, ChunkDataType::StringIndex, CUserInfoChunk, CUserInfoChunkEnum> {
 public:
  explicit CUserInfoChunkEnum(const std::string& file) : CVKNChunkEnum("userinfo", file, DB_BTREE, nullptr) {}

  // The record stored under `name` into `out`: 0, or -1 (out unchanged) when
  // none is. A record that still holds its key in the clear is rewritten
  // protected.
  int getUser(const std::string& name, UserInfo& out);

  // Stores the record under its name, replacing a stored one: 0 when
  // written, -1 when not.
  int flush(const UserInfo& record);

  // The records stored under `name`, with their keys in the clear (a key
  // that cannot be recovered, say after the user's secret key was lost,
  // reads as empty).
  int readDuplicates(std::vector<UserInfo>& out, const ChunkDataType::StringIndex& name, bool decode);

  // Writes what the store holds to disk.
  int flush();
};

}  // namespace VKN::VKNChunk
