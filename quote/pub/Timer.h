// Elapsed-time measurement for the module's statistics.
#pragma once

#include <cstdint>

namespace VKN::Util {

class ITimer {
 public:
  virtual ~ITimer() = default;
  virtual void start() = 0;
  // Ends the measurement; answers the low 32 bits of the elapsed counter ticks.
  virtual std::uint32_t stop() = 0;
  // Elapsed seconds of the last stop.
  virtual double seconds() const = 0;
};

// A timer on the system's high-resolution monotonic counter.
class DefaultTimer : public ITimer {
 public:
  DefaultTimer();

  void start() override;
  std::uint32_t stop() override;
  double seconds() const override { return elapsedSeconds_; }

  double frequency() const { return frequency_; }

 private:
  std::int64_t startCount_ = 0;
  double frequency_;
  double elapsedSeconds_ = 0;
};

}  // namespace VKN::Util
