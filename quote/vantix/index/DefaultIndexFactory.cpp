/*
 * Runs the registered packs over targets (stocks or sectors) and dates in three forms. calculate
 * (day form) validates the request, then calls each pack's calculateDay per target and date, dates
 * outer or targets outer. calculateBatch asks every (target, pack) pair for its sources, visits
 * each source once in ascending id order, and feeds every pair needing it, beginning a pair at its
 * first source and finishing it at its last. schedule collects tasks that runSchedule runs the
 * same way over trade-date positions, reusing buffers. All forms report to the events object,
 * whose answers can stop a run or silence it.
 */
#include "quote/vantix/index/DefaultIndexFactory.h"

#include <algorithm>
#include <cstring>

#include "quote/pub/Diagnostics.h"
#include "quote/vantix/index/PackRegistry.h"
#include "quote/vantix/io/IndexCatalogue.h"
#include "quote/vantix/util/Raise.h"

namespace VKN::Vantix::Index {

namespace {

using IO::DayQuote;
using IO::kSystemCompositeId;
using IO::SectorNode;
using IO::StockEntry;
using VKN::Util::CArgumentException;
using VKN::Util::CArgumentNullException;
using VKN::Util::CNullPointerException;
using VKN::Util::CVKNException;

constexpr const char* kSource = "index\\DefaultIndexFactory";

// The largest position whose trade date is not after `date`; 0 when every
// trade date is later.
std::int32_t positionNotAfter(const std::int32_t* dates, std::uint32_t count, std::int32_t date) {
  const std::int32_t* end = std::upper_bound(dates, dates + count, date);
  // Example: for dates {101, 102, 105} and date 104, upper_bound lands on 105 at index 2, giving
  // position 1. Date 100 gives 0, the same as the first date itself.
  return end == dates ? 0 : static_cast<std::int32_t>(end - dates - 1);
}

// Range writes of the index cache for the life of a range form, which puts
// each (target, pack)'s values in ascending dates.
class RangeWritesScope {
 public:
  // A cache without the range-write interface is left alone. The destructor switches range writes
  // off on every exit, including exceptions.
  explicit RangeWritesScope(IO::IIndexCache* cache) : cache_(dynamic_cast<IO::IIndexRangeWrites*>(cache)) {
    if (cache_) cache_->setRangeWrites(true);
  }
  ~RangeWritesScope() {
    if (cache_) cache_->setRangeWrites(false);
  }
  RangeWritesScope(const RangeWritesScope&) = delete;
  RangeWritesScope& operator=(const RangeWritesScope&) = delete;

 private:
  IO::IIndexRangeWrites* cache_;
};

// The batch progress value: the number of sources in the high half, the
// position in the low half.
std::int32_t packedProgress(std::size_t total, std::size_t position) {
  // Example: total 3 and position 5 give 0x00030005. The position keeps only its low 16 bits.
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(total) << 16) | (position & 0xFFFF));
}

}  // namespace

std::uint32_t DefaultIndexFactory::clampPrefetch(std::int32_t prefetch) {
  // A negative prefetch becomes a large unsigned value and is clamped to kMaxPrefetch; 0 becomes
  // 1.
  const auto value = static_cast<std::uint32_t>(prefetch);
  if (value == 0) return 1;
  return std::min(value, kMaxPrefetch);
}

const std::int32_t* DefaultIndexFactory::get_BatchItems(std::uint32_t* count) {
  // Each item takes two ints, so the count is half the vector's size.
  if (count) *count = static_cast<std::uint32_t>(items_.size() / 2);
  return items_.empty() ? nullptr : items_.data();
}

void DefaultIndexFactory::flushCaches() {
  // Flushing before clear writes pending values before the cache is emptied.
  indexCache_->flush();
  indexCache_->clear();
  indexCache_->get_QuoteCache()->clear_Quotes();
}

// ---------------------------------------------------------------------------
// Requests

DefaultIndexFactory::Market DefaultIndexFactory::prepareRequest(const std::int32_t* stocks, std::uint32_t stocks_len,
                                                                const std::int32_t* dates, std::uint32_t dates_len,
                                                                const std::vector<std::string>& indecis,
                                                                std::int32_t report_method, std::int32_t prefetch,
                                                                Form form) {
  if (!stocks) VANTIX_RAISE(CArgumentNullException, kSource, "stocks参数不能为空");
  if (!dates) VANTIX_RAISE(CArgumentNullException, kSource, "dates参数不能为空");
  if (stocks_len == 0) VANTIX_RAISE(CArgumentException, kSource, "stocks_len不能为0");
  if (dates_len == 0) VANTIX_RAISE(CArgumentException, kSource, "dates_len不能为0");
  if (indecis.empty()) VANTIX_RAISE(CArgumentException, kSource, "indecis不能为空数组");
  if (form == Form::Day && report_method != 0 && report_method != 1)
    VANTIX_RAISE(CArgumentException, kSource, "report_method只能为0或者1");
  if (!indexCache_) VANTIX_RAISE(CNullPointerException, kSource, "IndexCache属性还没有被有效赋值");

  // A request replaces the previous request's targets and packs.
  clearRequest();
  Market run = market(clampPrefetch(prefetch));

  if (run.quotes->get_TradeDateIndex(dates[0]) < 0)
    VANTIX_RAISE(CArgumentException, kSource, "dates中包含无效日期%d", dates[0]);
  for (std::uint32_t i = 1; i < dates_len; ++i) {
    // Dates must strictly ascend, and each must be a trade date of the quote cache.
    if (dates[i] <= dates[i - 1])
      VANTIX_RAISE(CArgumentException, kSource, "dates中的日期必须按照从小达到的顺序排列，且不能有重复");
    if (run.quotes->get_TradeDateIndex(dates[i]) < 0)
      VANTIX_RAISE(CArgumentException, kSource, "dates中包含无效日期%d", dates[i]);
  }
  for (std::uint32_t i = 0; i < stocks_len; ++i) {
    // An id must name a stock or a sector in the main quote cache. addTarget then classifies it
    // and ignores duplicates.
    if (!run.quotes->get_Stock(stocks[i]) && !run.quotes->get_Sector(static_cast<std::uint32_t>(stocks[i])))
      VANTIX_RAISE(CArgumentException, kSource, "stocks中包含无效股票id %d", stocks[i]);
    addTarget(stocks[i]);
  }

  auto infoOf = [this](const std::string& name) {
    const IO::IndexInfo* info = indexCache_->get_IndexInfo(name);
    // Unknown names raise. A known name yields the catalogue's own spelling, which is what gets
    // registered.
    if (!info) VANTIX_RAISE(CArgumentException, kSource, "indecis中包含无效的指标名称:%100s", name.c_str());
    return info->name;
  };
  // The day form registers names as it checks them. The batch form checks every name first, so one
  // bad name registers none.
  if (form == Form::Day) {
    for (const std::string& name : indecis) registerPack(infoOf(name));
  } else {
    std::vector<std::string> names;
    for (const std::string& name : indecis) names.push_back(infoOf(name));
    for (const std::string& name : names) registerPack(name);
  }
  return run;
}

DefaultIndexFactory::Market DefaultIndexFactory::market(std::uint32_t prefetch) {
  Market run;
  run.quotes = indexCache_->get_QuoteCache();
  run.stocks = run.quotes->get_Stocks(&run.stockCount);
  run.tradeDates = run.quotes->get_TradeDates(&run.tradeDateCount);
  run.prefetch = prefetch;
  return run;
}

void DefaultIndexFactory::clearRequest() {
  targets_.clear();
  targetIds_.clear();
  packMap_.clear();
  packs_.clear();
}

void DefaultIndexFactory::addTarget(std::int32_t id) {
  // The main cache is consulted before the extra one. An id that is both stock and sector raises,
  // except the system composite, which is kept with its stock flag set.
  if (targetIds_.count(id)) return;
  for (const QuoteCacheHandle& cache : {indexCache_->get_QuoteCache(), extraQuoteCache_}) {
    if (!cache) continue;
    const bool stock = cache->get_Stock(id) != nullptr;
    const bool sector = cache->get_Sector(static_cast<std::uint32_t>(id)) != nullptr;
    if (stock && sector && id != kSystemCompositeId)
      VANTIX_RAISE(CArgumentException, kSource, "股票id(%d)同时对应一个股票和板块", id);
    if (stock || sector) {
      targets_.push_back({id, stock});
      targetIds_.insert(id);
      return;
    }
  }
  VANTIX_RAISE(CArgumentException, kSource, "股票id(%d)对应的股票或者板块不存在", id);
}

std::int32_t DefaultIndexFactory::registerPack(const std::string& name) {
  const std::string upperName = IO::upperCased(name);
  // Names are keyed upper-cased, so spellings differing only in case share one calculator. packs_
  // holds the counted handle, and packMap_'s raw pointer stays valid while packs_ holds it. The
  // answer is 1 when the pack is registered (already or now) and 0 when no built-in pack matches.
  if (packMap_.count(upperName)) return 1;
  const PackEntry* entry = findBuiltInPack(upperName);
  if (!entry) return 0;
  Util::InterfaceHandle<DefaultIndexCalculator> pack = new DefaultIndexCalculator(this, upperName, entry->handlers);
  packs_.push_back(pack);
  packMap_[upperName] = pack.get();
  return 1;
}

RangeContext DefaultIndexFactory::rangeContext(DefaultIndexCalculator& pack, std::uint32_t prefetch,
                                               std::int32_t target) const {
  RangeContext context;
  context.indexCache = indexCache_.get();
  context.financeCache = financeCache_.get();
  context.indexInfo = pack.get_IndexInfo();
  context.prefetch = prefetch;
  context.targetId = target;
  return context;
}

// ---------------------------------------------------------------------------
// Events

bool DefaultIndexFactory::startStopped() {
  // The flags reset on each run. A nonzero stop from onStart marks the run stopped and returns
  // true, so the caller returns before any work.
  stopped_ = false;
  quiet_ = false;
  if (!events_) return false;
  std::int32_t stop = 0;
  events_->onStart(&stop);
  if (stop == 0) return false;
  stopped_ = true;
  events_->onStopped();
  return true;
}

bool DefaultIndexFactory::progressStopped(std::int32_t done, std::int32_t total) {
  if (!events_ || stopped_ || quiet_) return false;
  std::int32_t stop = 0;
  events_->onProgress(done, total, &stop);
  if (stop == 0) return false;
  // An answer of 1 stops the run. Any other nonzero answer sets quiet_, which silences progress,
  // the end event and periodic flushes, while the run goes on.
  if (stop != 1) {
    quiet_ = true;
    return false;
  }
  stopped_ = true;
  events_->onStopped();
  return true;
}

bool DefaultIndexFactory::stopRequested() {
  // This is polled after each target day, so a stop can take effect mid-date.
  if (!events_ || !events_->isStopRequested()) return false;
  stopped_ = true;
  events_->onStopped();
  return true;
}

void DefaultIndexFactory::finishRun() {
  // onEnd fires only when the run was neither stopped nor silenced.
  if (events_ && !stopped_ && !quiet_) events_->onEnd();
}

void DefaultIndexFactory::periodicFlush(IO::IQuoteCache& quotes) {
  indexCache_->flush();
  indexCache_->clear();
  quotes.clear_Quotes();
}

// ---------------------------------------------------------------------------
// Day form

std::int32_t DefaultIndexFactory::calculate(const std::int32_t* stocks, std::uint32_t stocks_len,
                                            const std::int32_t* dates, std::uint32_t dates_len,
                                            const std::vector<std::string>& indecis, std::int32_t report_method,
                                            std::uint32_t flush_interval, std::int32_t prefetch) {
  const Market run = prepareRequest(stocks, stocks_len, dates, dates_len, indecis, report_method, prefetch, Form::Day);
  if (startStopped()) return -1;
  items_.clear();
  items_.reserve(2 * 1000);
  if (report_method == 0)
    calculateDatesOuter(run, dates, dates_len, flush_interval);
  else
    calculateTargetsOuter(run, dates, dates_len, flush_interval);
  finishRun();
  return 0;
}

void DefaultIndexFactory::calculateDatesOuter(const Market& run, const std::int32_t* dates, std::uint32_t dates_len,
                                              std::uint32_t flush_interval) {
  const auto total = static_cast<std::int32_t>(dates_len);
  for (std::uint32_t i = 0; i < dates_len; ++i) {
    if (progressStopped(static_cast<std::int32_t>(i), total)) return;
    for (const Target& target : targets_) {
      calculateTargetDay(run, target, dates[i]);
      if (stopRequested()) return;
    }
    // Counting from 1, a flush_interval of 3 flushes after the 3rd, 6th, 9th … dates; 0 never
    // flushes.
    if (!quiet_ && flush_interval != 0 && (i + 1) % flush_interval == 0) periodicFlush(*run.quotes);
  }
}

void DefaultIndexFactory::calculateTargetsOuter(const Market& run, const std::int32_t* dates, std::uint32_t dates_len,
                                                std::uint32_t flush_interval) {
  const auto total = static_cast<std::int32_t>(targets_.size());
  for (std::size_t t = 0; t < targets_.size(); ++t) {
    if (progressStopped(static_cast<std::int32_t>(t), total)) return;
    const StockEntry* stock = run.quotes->get_Stock(targets_[t].id);
    // A stock whose listingDate is not positive is skipped entirely, while a sector target has no
    // stock entry and always runs.
    if (!stock || stock->listingDate > 0) {
      for (std::uint32_t i = 0; i < dates_len; ++i) {
        calculateTargetDay(run, targets_[t], dates[i]);
        if (stopRequested()) return;
      }
    }
    if (!quiet_ && flush_interval != 0 && (t + 1) % flush_interval == 0) periodicFlush(*run.quotes);
  }
}

void DefaultIndexFactory::calculateTargetDay(const Market& run, const Target& target, std::int32_t date) {
  IO::IQuoteCache& quotes = *run.quotes;
  const StockEntry* stock = quotes.get_Stock(target.id);
  SectorNode* sector = quotes.get_Sector(static_cast<std::uint32_t>(target.id));
  DayQuote* quote = nullptr;
  if (stock) {
    // A stock not yet listed on the date gets no pack call. A sector runs with a null quote.
    if (stock->listingDate <= 0 || stock->listingDate > date) return;
    quote = quotes.get_Quote(target.id, date, 0, run.prefetch);
  }
  const std::int32_t position = quotes.get_TradeDateIndex(date);
  for (const auto& pack : packs_) {
    DayContext context;
    context.indexCache = indexCache_.get();
    context.indexInfo = pack->get_IndexInfo();
    context.sector = sector;
    context.stock = stock;
    context.date = date;
    context.stocks = run.stocks;
    context.stockCount = run.stockCount;
    context.tradeDates = run.tradeDates;
    context.tradeDateCount = run.tradeDateCount;
    context.datePosition = position;
    context.quote = quote;
    context.financeCache = financeCache_.get();
    context.prefetch = run.prefetch;
    // The shared output is zeroed before each pack, so fields a pack leaves unwritten read as 0.
    // The next pack reuses the same bytes.
    std::memset(dayOutput_, 0, sizeof dayOutput_);
    context.output = dayOutput_;
    pack->calculateDay(context);
  }
}

// ---------------------------------------------------------------------------
// Range form over the request's stocks and dates

std::int32_t DefaultIndexFactory::calculateBatch(const std::int32_t* stocks, std::uint32_t stocks_len,
                                                 const std::int32_t* dates, std::uint32_t dates_len,
                                                 const std::vector<std::string>& indecis, std::int32_t report_method,
                                                 std::uint32_t /*flush_interval*/, std::int32_t prefetch) {
  const Market run =
      prepareRequest(stocks, stocks_len, dates, dates_len, indecis, report_method, prefetch, Form::Batch);
  if (startStopped()) return -1;
  try {
    VKN::Util::diag("calc started\n");
    for (const std::string& name : indecis) VKN::Util::diag("%s,", name.c_str());
    VKN::Util::diag("\n");
    // The sources' exceptions are logged and rethrown, and finishRun then never runs.
    runBatchSources(run, dates, dates_len);
  } catch (const CVKNException& e) {
    VKN::Util::diag("%s\n", e.what());
    throw;
  }
  VKN::Util::diag("calc done\n");
  finishRun();
  return 0;
}

void DefaultIndexFactory::runBatchSources(const Market& run, const std::int32_t* dates, std::uint32_t dates_len) {
  // The plan: per (target, pack) its sources; per source the pairs that
  // need it.
  struct Pair {
    std::int32_t target = 0;
    DefaultIndexCalculator* pack = nullptr;
    // remaining counts the pair's distinct sources. The buffer is made at its first source and
    // freed after its last, so memory is held only for pairs in progress.
    std::size_t remaining = 0;
    std::unique_ptr<std::uint8_t[]> buffer;
    std::vector<std::uint8_t*> outputs;
  };
  std::vector<Pair> pairs;
  std::map<std::int32_t, std::vector<std::size_t>> bySource;
  std::uint32_t outputSize = 0;
  std::vector<std::int32_t> sources;
  for (const Target& target : targets_) {
    for (const auto& pack : packs_) {
      RangeContext context = rangeContext(*pack, run.prefetch, target.id);
      context.dates = dates;
      context.dateCount = dates_len;
      std::uint32_t size = 0;
      pack->listSources(context, sources, size);
      std::sort(sources.begin(), sources.end());
      // Sorting and deduplication make remaining count each source once.
      sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
      if (sources.empty()) continue;
      // One output size, the largest any pair asks for, strides every pair's buffer.
      outputSize = std::max(outputSize, size);
      // bySource is keyed by source id, so sources are visited in ascending order.
      for (std::int32_t source : sources) bySource[source].push_back(pairs.size());
      pairs.push_back({target.id, pack.get(), sources.size(), nullptr, {}});
    }
  }

  const std::size_t total = bySource.size();
  std::size_t k = 0;
  const RangeWritesScope rangeWrites(indexCache_.get());
  for (const auto& [source, users] : bySource) {
    VKN::Util::diag("calc %0.2f%% \r", static_cast<double>(k) / static_cast<double>(total) * 100.0);
    // The packed source count and position travel as the first argument, and the source id as the
    // second.
    if (progressStopped(packedProgress(total, k), source)) return;
    ++k;
    std::uint32_t loaded = 0;
    run.quotes->clear_Quotes();
    // The quote cache is emptied and reloaded with only this source's quotes on the request's
    // dates.
    run.quotes->get_QuotesOfStockOnDates(source, &loaded, dates, dates_len);
    // The source's own pairs first, then those of the targets that read it.
    std::vector<std::size_t> order(users);
    // A stable partition keeps the pack order within each group.
    std::stable_partition(order.begin(), order.end(), [&](std::size_t p) { return pairs[p].target == source; });
    for (std::size_t p : order) {
      Pair& pair = pairs[p];
      RangeContext context = rangeContext(*pair.pack, run.prefetch, pair.target);
      context.dates = dates;
      context.dateCount = dates_len;
      if (!pair.buffer) {
        // Slot i of the buffer belongs to dates[i].
        pair.buffer = std::make_unique<std::uint8_t[]>(std::size_t{dates_len} * outputSize);
        pair.outputs.resize(dates_len);
        for (std::uint32_t i = 0; i < dates_len; ++i) pair.outputs[i] = pair.buffer.get() + std::size_t{i} * outputSize;
        context.outputs = pair.outputs.data();
        pair.pack->beginTarget(context);
      }
      context.sourceId = source;
      context.outputs = pair.outputs.data();
      pair.pack->calculateSource(context);
      if (--pair.remaining == 0) {
        // finishTarget runs after the pair's last source, and the buffer is then released.
        pair.pack->finishTarget(context);
        pair.buffer.reset();
        pair.outputs = {};
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Schedule

void DefaultIndexFactory::schedule(const std::string& index_name, std::int32_t target, std::int32_t end_date,
                                   std::int32_t start_date, bool force) {
  // A name with no built-in pack raises; one already registered passes.
  if (registerPack(index_name) == 0) VANTIX_RAISE(CArgumentNullException, kSource, "%s指标不存在", index_name.c_str());
  addTarget(target);
  DefaultIndexCalculator* pack = packMap_.at(IO::upperCased(index_name));
  const std::int32_t indexId = pack->indexId();
  // A built-in pack the catalogue does not know has no id to store under.
  if (indexId <= 0) VANTIX_RAISE(CArgumentNullException, kSource, "%s指标不存在", index_name.c_str());

  const IO::IndexDescriptor* latest =
      indexCache_->get_Latest(static_cast<std::uint32_t>(target), static_cast<std::uint32_t>(indexId));
  // Work opens one past the latest stored date, or at kFirstScheduleDate when nothing is stored.
  std::int32_t firstOpen = latest ? static_cast<std::int32_t>(latest->latestDate) + 1 : kFirstScheduleDate;
  if (end_date < firstOpen) {
    if (!force) return;
    // With nothing new to compute, only force schedules anything, and then it starts at end_date.
    firstOpen = end_date;
  }
  // A start_date below 1 means starting where work opens.
  if (start_date < 1) start_date = firstOpen;
  if (end_date < start_date) return;

  // There is one task per (target, index id). Scheduling again widens the task's range to cover
  // both requests.
  auto [slot, created] = tasks_.try_emplace({target, indexId});
  Task& task = slot->second;
  if (created) {
    task.targetId = target;
    task.indexId = indexId;
    task.startDate = start_date;
    task.endDate = end_date;
  } else {
    task.startDate = std::min(task.startDate, start_date);
    task.endDate = std::max(task.endDate, end_date);
  }
  task.calculator = pack;

  RangeContext context = rangeContext(*pack, 1, target);
  std::vector<std::int32_t> sources;
  std::uint32_t size = 0;
  pack->listSources(context, sources, size);
  // The output size is that of the latest listing.
  task.outputSize = size;
  // One entry per source and task, however often the task is widened.
  for (std::int32_t source : sources) {
    auto at = std::lower_bound(task.sources.begin(), task.sources.end(), source);
    if (at != task.sources.end() && *at == source) continue;
    task.sources.insert(at, source);
    // sourceMap_ points into tasks_, which is why clearSchedule clears both together.
    sourceMap_[source].push_back(&task);
  }
}

void DefaultIndexFactory::clearSchedule() {
  sourceMap_.clear();
  tasks_.clear();
}

std::int32_t DefaultIndexFactory::runSchedule(std::uint32_t flush_interval, std::int32_t prefetch) {
  if (!indexCache_) VANTIX_RAISE(CNullPointerException, kSource, "IndexCache属性还没有被有效赋值");
  const Market run = market(clampPrefetch(prefetch));
  if (tasks_.empty() || run.tradeDateCount == 0) return 0;

  std::int32_t firstPosition = std::numeric_limits<std::int32_t>::max();
  std::int32_t lastPosition = -1;
  std::uint32_t outputSize = 0;
  for (auto& [key, task] : tasks_) {
    // A start before the first trade date maps to position 0.
    task.startPosition = positionNotAfter(run.tradeDates, run.tradeDateCount, task.startDate);
    task.endPosition = positionNotAfter(run.tradeDates, run.tradeDateCount, task.endDate);
    // remaining and the buffer are reset, so the same schedule can run again.
    task.remaining = static_cast<std::uint32_t>(task.sources.size());
    task.buffer.reset();
    firstPosition = std::min(firstPosition, task.startPosition);
    lastPosition = std::max(lastPosition, task.endPosition);
    outputSize = std::max(outputSize, task.outputSize);
  }
  if (lastPosition < firstPosition) return 0;
  if (startStopped()) return 0;
  VKN::Util::diag("calc start\n");

  const std::uint32_t stride = outputSize;
  // One buffer size covers the union of all tasks' positions at the largest stride. Any task's
  // buffer therefore fits, and finished tasks' buffers can be pooled and reused.
  const std::size_t bufferSize = static_cast<std::size_t>(lastPosition - firstPosition + 1) * stride;
  std::vector<std::unique_ptr<std::uint8_t[]>> pool;
  const RangeWritesScope rangeWrites(indexCache_.get());
  try {
    const std::size_t total = sourceMap_.size();
    std::size_t counter = 0;
    std::uint64_t processed = 0;
    for (const auto& [source, users] : sourceMap_) {
      // Breaking, rather than returning, still releases buffers and calls finishRun, which skips
      // onEnd after a stop.
      if (progressStopped(packedProgress(total, counter), source)) break;
      ++counter;
      std::vector<Task*> entries(users);
      // Within a source, tasks run in index-id order; the stable sort keeps schedule order among
      // equal ids.
      std::stable_sort(entries.begin(), entries.end(),
                       [](const Task* a, const Task* b) { return a->indexId < b->indexId; });
      for (Task* task : entries) {
        if (!task->buffer) {
          if (pool.empty()) {
            task->buffer = std::make_unique<std::uint8_t[]>(bufferSize);
          } else {
            task->buffer = std::move(pool.back());
            pool.pop_back();
            // A reused buffer is zeroed, so a new task starts from clean output bytes.
            std::memset(task->buffer.get(), 0, bufferSize);
          }
          runScheduledEntry(run, *task, source, stride, true);
        } else {
          runScheduledEntry(run, *task, source, stride, false);
        }
        // finishTarget runs after the task's last source, and its buffer then returns to the pool.
        if (--task->remaining == 0) {
          RangeContext context = scheduledContext(run, *task, source);
          task->calculator->finishTarget(context);
          pool.push_back(std::move(task->buffer));
        }
        ++processed;
        // Flushes come every flush_interval entries processed, not every source.
        if (!stopped_ && !quiet_ && flush_interval != 0 && processed % flush_interval == 0) periodicFlush(*run.quotes);
      }
    }
  } catch (const CVKNException& e) {
    // Buffers are dropped before the exception is rethrown.
    for (auto& [key, task] : tasks_) task.buffer.reset();
    pool.clear();
    VKN::Util::diag("%s\n", e.what());
    throw;
  }
  VKN::Util::diag("\ncalc done\n");
  for (auto& [key, task] : tasks_) task.buffer.reset();
  pool.clear();
  finishRun();
  return 0;
}

RangeContext DefaultIndexFactory::scheduledContext(const Market& run, const Task& task, std::int32_t source) const {
  RangeContext context = rangeContext(*task.calculator, run.prefetch, task.targetId);
  context.sourceId = source;
  // Output slot k belongs to tradeDates[startPosition + k].
  context.dates = run.tradeDates + task.startPosition;
  context.dateCount = static_cast<std::uint32_t>(task.endPosition - task.startPosition + 1);
  context.outputs = task.outputs.data();
  return context;
}

void DefaultIndexFactory::runScheduledEntry(const Market& run, Task& task, std::int32_t source, std::uint32_t stride,
                                            bool isNew) {
  if (isNew) {
    task.outputs.resize(static_cast<std::size_t>(task.endPosition - task.startPosition + 1));
    for (std::size_t k = 0; k < task.outputs.size(); ++k) task.outputs[k] = task.buffer.get() + k * stride;
  }
  RangeContext context = scheduledContext(run, task, source);
  if (isNew) task.calculator->beginTarget(context);
  // The source's quotes from the task's start date and its stock entry are loaded before the pack
  // runs.
  run.quotes->get_Quote(source, run.tradeDates[task.startPosition], 1, kSchedulePrefetch);
  run.quotes->get_Stock(source);
  // A failing source is logged and skipped. The caller still counts it, so the task finishes
  // normally.
  try {
    task.calculator->calculateSource(context);
  } catch (const CVKNException& e) {
    VKN::Util::diag("%s\n\r", e.fullMessage().c_str());
    VKN::Util::diag("结束计算这个股票的指标:%s\n\r", task.calculator->get_Name().c_str());
  } catch (...) {
    VKN::Util::diag("Unknown error.\n\r");
    VKN::Util::diag("结束计算这个股票的指标:%s\n\r", task.calculator->get_Name().c_str());
  }
}

}  // namespace VKN::Vantix::Index
