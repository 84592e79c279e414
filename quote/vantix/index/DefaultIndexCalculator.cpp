/*
 * Wraps one pack's handler table behind the calculator interface. The constructor checks the
 * factory, its index cache and the name, then copies the catalogue entry when the cache knows the
 * name; otherwise info_ keeps id -1. Each call forwards to its handler when one is set and answers
 * 0 otherwise.
 */
#include "quote/vantix/index/DefaultIndexCalculator.h"

#include "quote/vantix/util/Raise.h"

namespace VKN::Vantix::Index {

namespace {
using VKN::Util::CArgumentException;
using VKN::Util::CArgumentNullException;

constexpr const char* kSource = "index\\DefaultIndexCalculator";
}  // namespace

DefaultIndexCalculator::DefaultIndexCalculator(IIndexFactory* factory, const std::string& name,
                                               const PackHandlers& handlers)
    : factory_(factory), handlers_(handlers) {
  if (!factory) VANTIX_RAISE(CArgumentNullException, kSource, "factory 不能为空");
  indexCache_ = factory->get_IndexCache();
  if (!indexCache_) VANTIX_RAISE(CArgumentNullException, kSource, "factory的IndexCache属性不能为空");
  if (name.empty()) VANTIX_RAISE(CArgumentException, kSource, "index_name不能为空字符串");
  name_ = name;
  // An unknown name is not an error here; callers such as schedule check for the id -1.
  if (const IO::IndexInfo* info = indexCache_->get_IndexInfo(name)) info_ = *info;
}

std::int32_t DefaultIndexCalculator::calculateDay(DayContext& context) {
  return handlers_.calculateDay ? handlers_.calculateDay(context) : 0;
}

std::int32_t DefaultIndexCalculator::calculateSource(RangeContext& context) {
  return handlers_.calculateSource ? handlers_.calculateSource(context) : 0;
}

std::int32_t DefaultIndexCalculator::beginTarget(RangeContext& context) {
  return handlers_.beginTarget ? handlers_.beginTarget(context) : 0;
}

std::int32_t DefaultIndexCalculator::finishTarget(RangeContext& context) {
  return handlers_.finishTarget ? handlers_.finishTarget(context) : 0;
}

std::int32_t DefaultIndexCalculator::listSources(RangeContext& context, std::vector<std::int32_t>& sources,
                                                 std::uint32_t& outputSize) {
  if (handlers_.listSources) return handlers_.listSources(context, sources, outputSize);
  // With no handler, the caller sees no sources and size 0, so no work is planned for the pack.
  sources.clear();
  outputSize = 0;
  return 0;
}

}  // namespace VKN::Vantix::Index
