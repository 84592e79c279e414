// The classroom stores: homework items by date ("homework"), the dates with
// homework by class ("homeworkindex") and the classes ("course"). The
// homework download fills them with the service's values unchanged.
#pragma once

#include <string>

#include "quote/chunk/VKNChunkEnum.h"
#include "quote/typed/Homework.h"

namespace VKN::VKNChunk {

class CHomeworkChunkEnum : public CVKNChunkEnum<ChunkDataType::CQuote<ChunkDataType::CHomeworkItem>,
                                                ChunkDataType::CIndex<long>, CHomeworkChunk, CHomeworkChunkEnum> {
 public:
  explicit CHomeworkChunkEnum(const std::string& file) : CVKNChunkEnum("homework", file, DB_BTREE, nullptr) {}
};

class CHomeworkIndexChunkEnum : public CVKNChunkEnum<ChunkDataType::CQuote<std::int32_t>, ChunkDataType::CIndex<long>,
                                                     CHomeworkIndexChunk, CHomeworkIndexChunkEnum> {
 public:
  explicit CHomeworkIndexChunkEnum(const std::string& file) : CVKNChunkEnum("homeworkindex", file, DB_BTREE, nullptr) {}
};

class CCourseChunkEnum
    : public CVKNChunkEnum<ChunkDataType::CCourse, ChunkDataType::CIndex<long>, CCourseChunk, CCourseChunkEnum> {
 public:
  explicit CCourseChunkEnum(const std::string& file) : CVKNChunkEnum("course", file, DB_BTREE, nullptr) {}
};

}  // namespace VKN::VKNChunk
