#include "send_queue.hpp"

#include <algorithm>
#include <utility>

namespace tws::detail {

namespace {

// How long a stop gives a write already under way before the socket is shut.
constexpr std::chrono::milliseconds stuck_write_limit{200};

}  // namespace

struct SendQueue::Ticket {
  enum class State { Queued, Writing, Written, Failed };
  State state = State::Queued;
  std::optional<Error> error;
};

SendQueue::SendQueue(Pace pace, std::size_t capacity) : capacity_(capacity), bucket_(pace, Clock::now()) {}

SendQueue::~SendQueue() {
  stop(Error::make(Error::Kind::Released, "the TWS client was released"), [] {});
}

void SendQueue::spend_token() {
  std::lock_guard lock(mutex_);
  bucket_.take(Clock::now());
}

void SendQueue::start(Write write, Broken broken) {
  write_ = std::move(write);
  broken_ = std::move(broken);
  writer_ = std::thread([this] { run(); });
  std::lock_guard lock(mutex_);
  started_ = true;
}

Result<std::shared_ptr<SendQueue::Ticket>> SendQueue::push(std::string frame, Lane l) {
  auto ticket = std::make_shared<Ticket>();
  std::unique_lock lock(mutex_);
  if (closed_) return fail(*closed_);
  // Each lane has its own limit, so that a backlog of market data requests
  // never refuses an order or a cancel.
  if (lane(l).size() >= capacity_) {
    return fail(Error::make(Error::Kind::Overflow,
                            "not sent: " + std::to_string(lane(l).size()) +
                                " messages are already waiting for their turn to TWS (the client sends at most " +
                                "40 a second)"));
  }
  const auto now = Clock::now();
  if (started_ && !writing_ && empty() && bucket_.ready_at(now) <= now) {
    // Nothing waits and a token is there: the frame goes out at once, from
    // this thread, without a hand-over to the writer.
    bucket_.take(now);
    write_item(lock, Item{std::move(frame), ticket});
    return ticket;
  }
  lane(l).push_back(Item{std::move(frame), ticket});
  lock.unlock();
  changed_.notify_all();
  return ticket;
}

Result<void> SendQueue::wait(const std::shared_ptr<Ticket>& ticket, std::chrono::milliseconds limit) {
  using State = Ticket::State;
  std::unique_lock lock(mutex_);
  const auto settled = [&] { return ticket->state == State::Written || ticket->state == State::Failed; };
  if (!settled_.wait_for(lock, limit, settled) && ticket->state == State::Queued) {
    std::size_t ahead = 0;
    for (auto* queue : {&trading_, &other_}) {
      const auto found = std::ranges::find_if(*queue, [&](const Item& item) { return item.ticket == ticket; });
      if (found != queue->end()) {
        ahead += static_cast<std::size_t>(found - queue->begin());
        queue->erase(found);
        break;
      }
      ahead += queue->size();
    }
    return fail(Error::make(Error::Kind::Timeout,
                            "not sent: it waited " + std::to_string(limit.count()) + " ms for its turn to TWS, " +
                                std::to_string(ahead) + " messages ahead of it"));
  }
  // A write under way ends within the socket's own send time-out.
  settled_.wait(lock, settled);
  if (ticket->state == State::Failed) return fail(*ticket->error);
  return {};
}

SendQueue::Item SendQueue::pop() {
  auto& queue = trading_.empty() ? other_ : trading_;
  Item item = std::move(queue.front());
  queue.pop_front();
  return item;
}

void SendQueue::fail_queued(const Error& error) {
  for (auto* queue : {&trading_, &other_}) {
    for (Item& item : *queue) {
      item.ticket->state = Ticket::State::Failed;
      item.ticket->error = error;
    }
    queue->clear();
  }
  settled_.notify_all();
}

void SendQueue::write_item(std::unique_lock<std::mutex>& lock, Item item) {
  writing_ = true;
  item.ticket->state = Ticket::State::Writing;
  lock.unlock();
  const auto failure = write_(item.frame, true);
  lock.lock();
  writing_ = false;
  item.ticket->state = failure ? Ticket::State::Failed : Ticket::State::Written;
  if (failure) {
    // Part of the frame may have gone out: nothing after it can be read by TWS.
    const Error error = Error::make(Error::Kind::ConnectionLost, "cannot send to TWS: " + *failure);
    item.ticket->error = error;
    if (!closed_) closed_ = error;
    broken_stream_ = true;
    fail_queued(error);
    lock.unlock();
    broken_();
    lock.lock();
  }
  settled_.notify_all();
  changed_.notify_all();
}

void SendQueue::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (empty() || broken_stream_ || writing_) {
      changed_.wait(lock);
      continue;
    }
    const auto now = Clock::now();
    if (const auto at = bucket_.ready_at(now); at > now) {
      changed_.wait_until(lock, at);
      continue;
    }
    bucket_.take(now);
    write_item(lock, pop());
  }
  // A write of a caller's own may still be under way.
  changed_.wait(lock, [&] { return !writing_; });
  // Stopping: what is queued goes out now, as far as the socket takes it
  // without waiting. The pace no longer matters: the connection is ending.
  while (!empty() && !broken_stream_) {
    Item item = pop();
    const bool written = !write_(item.frame, false);
    item.ticket->state = written ? Ticket::State::Written : Ticket::State::Failed;
    if (!written) {
      item.ticket->error = *closed_;
      break;
    }
    flushed_ = true;
  }
  writer_done_ = true;
  settled_.notify_all();
}

bool SendQueue::stop(const Error& reason, const std::function<void()>& unblock) {
  std::unique_lock lock(mutex_);
  if (stopping_) return false;
  stopping_ = true;
  if (!closed_) closed_ = reason;
  changed_.notify_all();
  if (writer_.joinable()) {
    if (!settled_.wait_for(lock, stuck_write_limit, [&] { return writer_done_; })) {
      lock.unlock();
      unblock();
      lock.lock();
    }
    settled_.wait(lock, [&] { return writer_done_; });
  }
  fail_queued(*closed_);
  const bool flushed = flushed_;
  lock.unlock();
  if (writer_.joinable()) writer_.join();
  return flushed;
}

}  // namespace tws::detail
