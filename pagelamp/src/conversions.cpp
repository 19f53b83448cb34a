/*
 * Bounds how many document conversions run at once, serves waiting callers in ticket order, and
 * lets callers with equal document text share one conversion. convert counts every caller in
 * inside_ and turns away those beyond slots plus maxWaiting; a caller that finds a Flight with the
 * same text waits for its result, otherwise it registers its own Flight and runs convertAlone,
 * which waits for a free slot at the front of the queue and calls the converter with the lock
 * released. One mutex and one condition variable, changed_, cover slots, queue and flights.
 */
#include "conversions.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace pagelamp {

struct Conversions::Flight {
  // Valid only while the Flight is in flights_, since the converting call removes it before
  // returning.
  const std::string* document = nullptr;  // owned by the request that converts it
  bool finished = false;
  ConversionResult result;
};

// At least one slot; with slots 4 and maxWaiting 8, up to 12 callers may be inside convert.
Conversions::Conversions(std::size_t slots, std::size_t maxWaiting, Converter converter)
    : slots_(std::max<std::size_t>(slots, 1)),
      maxInside_(slots_ + maxWaiting),
      converter_(std::move(converter)) {}

ConversionResult Conversions::convert(const std::string& document, Clock::time_point turnBy,
                                      Clock::time_point answerBy) {
  std::unique_lock lock(mutex_);
  // A default ConversionResult has outcome busy.
  if (inside_ >= maxInside_) return {};
  ++inside_;
  // Declared after lock, so it is destroyed first and decrements inside_ on every return path with
  // the mutex still held.
  struct Leave {
    Conversions& self;
    ~Leave() { --self.inside_; }
  } leave{*this};

  auto same = std::find_if(flights_.begin(), flights_.end(), [&document](const auto& flight) {
    return *flight->document == document;
  });
  if (same != flights_.end()) {
    std::shared_ptr<Flight> flight = *same;
    // Sharers wait until answerBy rather than turnBy; a timeout gives busy, otherwise a copy of
    // the shared result.
    if (!changed_.wait_until(lock, answerBy, [&flight] { return flight->finished; })) return {};
    return flight->result;
  }
  auto flight = std::make_shared<Flight>();
  flight->document = &document;
  flights_.push_back(flight);
  // Waiters keep the Flight alive through their shared_ptr after it leaves flights_.
  ConversionResult result = convertAlone(lock, document, turnBy, answerBy);
  flight->result = result;
  flight->finished = true;
  flights_.remove(flight);
  changed_.notify_all();
  return result;
}

// Called and returning with the lock held.
ConversionResult Conversions::convertAlone(std::unique_lock<std::mutex>& lock,
                                           const std::string& document, Clock::time_point turnBy,
                                           Clock::time_point answerBy) {
  // Tickets rise by one per caller and myTurn needs both a free slot and the front place, so turns
  // go strictly in arrival order.
  const std::size_t ticket = nextTicket_++;
  auto place = queue_.insert(queue_.end(), ticket);
  auto myTurn = [this, ticket] { return running_ < slots_ && queue_.front() == ticket; };
  const bool turn = changed_.wait_until(lock, turnBy, myTurn);
  queue_.erase(place);
  changed_.notify_all();  // the next in line may be at the front now
  if (!turn) return {};
  ++running_;
  lock.unlock();
  // The converter gets only what remains until answerBy; none left means it is not called and the
  // result is tooComplex.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(answerBy - Clock::now());
  std::optional<std::string> html;
  try {
    if (left.count() > 0) html = converter_(document, left);
  } catch (const std::exception&) {
    html.reset();  // out of memory here: given up like any other limit
  }
  lock.lock();
  --running_;
  if (!html) return {ConversionOutcome::tooComplex, {}};
  return {ConversionOutcome::converted, std::move(*html)};
}

}  // namespace pagelamp
