// Day histories for the pack suites: a stock's records from a script of
// (date position, state, close, float shares), linked as the download
// clients link them (previous trade date and close, trading-day and
// suspended-day counts). A trading day spans close -/+ 2 %.
#pragma once

#include <cstdint>
#include <vector>

#include "quote/vantix/io/DayQuote.h"

namespace qxtest {

struct ScriptedDay {
  std::size_t position;  // in the trade-date list
  std::uint8_t state;
  float close;
  float TQ = 1000;
};

std::vector<VKN::Vantix::IO::DayQuote> scriptedHistory(std::int32_t id, const std::vector<std::int32_t>& dates,
                                                       const std::vector<ScriptedDay>& script);

}  // namespace qxtest
