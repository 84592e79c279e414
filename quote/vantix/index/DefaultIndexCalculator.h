// One registered indicator pack of an engine: the pack's name, its
// catalogue entry (taken from the factory's indicator cache when made) and
// its handler functions.
#pragma once

#include <string>

#include "quote/vantix/index/IndexEngineInterfaces.h"

namespace VKN::Vantix::Index {

class DefaultIndexCalculator : public virtual IIndexCalculator, public virtual IUnknownImpl<DefaultIndexCalculator> {
 public:
  static constexpr std::int32_t kVersion = 100;

  // The factory owns its calculators and outlives them; it is not counted
  // here, so that the two do not keep each other alive.
  DefaultIndexCalculator(IIndexFactory* factory, const std::string& name, const PackHandlers& handlers);

  Util::InterfaceHandle<IIndexFactory> get_Factory() override { return factory_; }
  std::string get_Name() override { return name_; }
  const IO::IndexInfo* get_IndexInfo() override { return &info_; }
  std::int32_t get_Version() override { return kVersion; }
  std::int32_t calculateDay(DayContext& context) override;
  std::int32_t calculateSource(RangeContext& context) override;
  std::int32_t beginTarget(RangeContext& context) override;
  std::int32_t finishTarget(RangeContext& context) override;
  std::int32_t listSources(RangeContext& context, std::vector<std::int32_t>& sources,
                           std::uint32_t& outputSize) override;

  std::int32_t indexId() const { return info_.id; }

 private:
  IIndexFactory* factory_;
  IndexCacheHandle indexCache_;
  std::string name_;
  IO::IndexInfo info_{-1, {}};
  PackHandlers handlers_;
};

}  // namespace VKN::Vantix::Index
