// The indicator engine: validates a request, resolves its targets (stocks
// and sectors) and packs, runs the day form (calculate), the range form
// (calculateBatch) or the schedule, reports progress to an ICalculateEvent
// and keeps the caches small by flushing them periodically.
//
// Runs in its caller's thread; one factory serves one calculation at a
// time. Packs run in registration order (by indicator id in runSchedule)
// and targets in request order: a request names the packs a pack reads
// before it, and member stocks before their sectors.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quote/vantix/index/DefaultIndexCalculator.h"

namespace VKN::Vantix::Index {

class DefaultIndexFactory : public virtual IIndexFactory, public virtual IUnknownImpl<DefaultIndexFactory> {
 public:
  // First date of a scheduled task for a target with no values yet.
  static constexpr std::int32_t kFirstScheduleDate = 19960000;
  // Quote read-ahead of runSchedule from each task's start.
  static constexpr std::uint32_t kSchedulePrefetch = 20;

  DefaultIndexFactory() = default;

  IndexCacheHandle get_IndexCache() override { return indexCache_; }
  IndexCacheHandle set_IndexCache(IndexCacheHandle cache) override { return indexCache_.exchange(cache); }
  CalculateEventHandle get_EventHandler() override { return events_; }
  CalculateEventHandle set_EventHandler(CalculateEventHandle handler) override { return events_.exchange(handler); }
  std::int32_t calculate(const std::int32_t* stocks, std::uint32_t stocks_len, const std::int32_t* dates,
                         std::uint32_t dates_len, const std::vector<std::string>& indecis, std::int32_t report_method,
                         std::uint32_t flush_interval, std::int32_t prefetch) override;
  std::int32_t calculateBatch(const std::int32_t* stocks, std::uint32_t stocks_len, const std::int32_t* dates,
                              std::uint32_t dates_len, const std::vector<std::string>& indecis,
                              std::int32_t report_method, std::uint32_t flush_interval, std::int32_t prefetch) override;
  const std::int32_t* get_BatchItems(std::uint32_t* count) override;
  IndexCacheHandle get_FinanceCache() override { return financeCache_; }
  IndexCacheHandle set_FinanceCache(IndexCacheHandle cache) override { return financeCache_.exchange(cache); }
  QuoteCacheHandle get_ExtraQuoteCache() override { return extraQuoteCache_; }
  QuoteCacheHandle set_ExtraQuoteCache(QuoteCacheHandle cache) override { return extraQuoteCache_.exchange(cache); }
  void schedule(const std::string& index_name, std::int32_t target, std::int32_t end_date, std::int32_t start_date,
                bool force) override;
  std::int32_t runSchedule(std::uint32_t flush_interval, std::int32_t prefetch) override;
  void clearSchedule() override;
  std::uint32_t get_ScheduledTaskCount() override { return static_cast<std::uint32_t>(tasks_.size()); }
  void flushCaches() override;

  // The prefetch count as the engine uses it: 0 becomes 1, anything above
  // kMaxPrefetch (compared unsigned) becomes kMaxPrefetch.
  static std::uint32_t clampPrefetch(std::int32_t prefetch);

 private:
  enum class Form { Day, Batch };

  // A target of the current request: a stock (the composite index counts
  // as one) or a sector.
  struct Target {
    std::int32_t id = 0;
    bool isStock = false;
  };

  // The work of one (target, pack) in the schedule.
  struct Task {
    std::int32_t targetId = 0;
    std::int32_t indexId = 0;
    std::int32_t startDate = 0;
    std::int32_t endDate = 0;
    std::vector<std::int32_t> sources;  // listed sources, each once, ascending
    std::uint32_t outputSize = 0;
    Util::InterfaceHandle<DefaultIndexCalculator> calculator;
    // State of one run.
    std::int32_t startPosition = 0;
    std::int32_t endPosition = 0;
    std::uint32_t remaining = 0;  // sources not yet processed
    std::unique_ptr<std::uint8_t[]> buffer;
    std::vector<std::uint8_t*> outputs;  // one per date, into buffer
  };
  using TaskKey = std::pair<std::int32_t, std::int32_t>;  // (target id, indicator id)

  // What one run reads of the index cache's quote cache, and its prefetch.
  struct Market {
    QuoteCacheHandle quotes;
    const IO::StockEntry* stocks = nullptr;
    std::uint32_t stockCount = 0;
    const std::int32_t* tradeDates = nullptr;
    std::uint32_t tradeDateCount = 0;
    std::uint32_t prefetch = 1;
  };

  // The shared start of calculate and calculateBatch: the request checks,
  // the targets and the packs.
  Market prepareRequest(const std::int32_t* stocks, std::uint32_t stocks_len, const std::int32_t* dates,
                        std::uint32_t dates_len, const std::vector<std::string>& indecis, std::int32_t report_method,
                        std::int32_t prefetch, Form form);
  Market market(std::uint32_t prefetch);
  void clearRequest();
  void addTarget(std::int32_t id);
  // Registers the built-in pack of the name (any case); answers how many
  // handlers are registered under it (0: no built-in pack).
  std::int32_t registerPack(const std::string& name);

  void calculateDatesOuter(const Market& market, const std::int32_t* dates, std::uint32_t dates_len,
                           std::uint32_t flush_interval);
  void calculateTargetsOuter(const Market& market, const std::int32_t* dates, std::uint32_t dates_len,
                             std::uint32_t flush_interval);
  // One calculateDay per pack for the target on the date; nothing before a
  // stock's listing.
  void calculateTargetDay(const Market& market, const Target& target, std::int32_t date);
  void runBatchSources(const Market& market, const std::int32_t* dates, std::uint32_t dates_len);
  // One calculateSource of a scheduled task (begun first when new); a
  // failure of the pack is printed and passed over.
  void runScheduledEntry(const Market& market, Task& task, std::int32_t source, std::uint32_t stride, bool isNew);
  RangeContext scheduledContext(const Market& market, const Task& task, std::int32_t source) const;
  RangeContext rangeContext(DefaultIndexCalculator& pack, std::uint32_t prefetch, std::int32_t target) const;

  // Event calls: each answers true when the calculation stops there (and
  // has then called onStopped).
  bool startStopped();
  bool progressStopped(std::int32_t done, std::int32_t total);
  bool stopRequested();
  void finishRun();
  void periodicFlush(IO::IQuoteCache& quotes);

  IndexCacheHandle indexCache_;
  IndexCacheHandle financeCache_;
  QuoteCacheHandle extraQuoteCache_;
  CalculateEventHandle events_;

  std::vector<Target> targets_;
  std::unordered_set<std::int32_t> targetIds_;
  std::vector<Util::InterfaceHandle<DefaultIndexCalculator>> packs_;  // registration order
  std::unordered_map<std::string, DefaultIndexCalculator*> packMap_;  // upper-case name to a pack of packs_
  std::vector<std::int32_t> items_;                                   // pairs

  std::map<TaskKey, Task> tasks_;
  // Per source stock, the tasks that need it.
  std::map<std::int32_t, std::vector<Task*>> sourceMap_;

  // Stop state of the running calculation: `stopped` ends it; `quiet` (a
  // progress flag other than 0 and 1) lets it run on without further
  // progress calls, periodic flushes or onEnd.
  bool stopped_ = false;
  bool quiet_ = false;
  std::uint8_t dayOutput_[kDayOutputSize] = {};
};

}  // namespace VKN::Vantix::Index
