// Turns for document conversions. Each conversion is a process that may use a
// processor to its limit, so no more run at once than there are processors;
// the others wait in order, a bounded number of them, each until its deadline.
// Requests for the same document while it is being converted share that one
// conversion, so a document asked for many times at once costs one turn.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pagelamp {

using Clock = std::chrono::steady_clock;

enum class ConversionOutcome {
  converted,
  tooComplex,  // the converter gave up (time or memory)
  busy,        // no turn before the deadline, or too many waiting already
};

struct ConversionResult {
  ConversionOutcome outcome = ConversionOutcome::busy;
  std::string html;
};

// Converts document within wallLimit; nothing when it gave up.
using Converter = std::function<std::optional<std::string>(std::string_view document,
                                                           std::chrono::milliseconds wallLimit)>;

class Conversions {
 public:
  // slots: conversions at once; maxWaiting: requests waiting for a turn or for
  // a conversion they share.
  Conversions(std::size_t slots, std::size_t maxWaiting, Converter converter);

  // turnBy: the latest time a conversion may start; answerBy: when it must have
  // ended (its wall-clock limit is what is left until then).
  ConversionResult convert(const std::string& document, Clock::time_point turnBy,
                           Clock::time_point answerBy);

 private:
  struct Flight;
  ConversionResult convertAlone(std::unique_lock<std::mutex>& lock, const std::string& document,
                                Clock::time_point turnBy, Clock::time_point answerBy);

  const std::size_t slots_;
  const std::size_t maxInside_;
  const Converter converter_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t inside_ = 0;        // requests in convert
  std::size_t running_ = 0;       // conversions under way
  std::list<std::size_t> queue_;  // tickets waiting for a turn, oldest first
  std::size_t nextTicket_ = 0;
  std::list<std::shared_ptr<Flight>> flights_;  // conversions under way
};

}  // namespace pagelamp
