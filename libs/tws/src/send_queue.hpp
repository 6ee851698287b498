#pragma once
// The frames of one connection on their way to the socket, at the pace of
// its token bucket (tws/pacing.hpp). Two lanes: orders and cancels go ahead
// of every other request; each lane keeps its order. A frame that finds
// nothing waiting and a token there is written at once by the thread that
// sends it; the others go out from one writer thread as tokens come. Nobody
// who queues a frame waits for it unless it asks to (an order does, so that
// "submitted" means written), and that wait is bounded. A frame
// once queued is written, or its waiter told it was not: none is dropped
// unseen. Stopping (the client's release) writes what is queued at once, as
// far as the socket takes it without waiting, and fails the rest.

#include <tws/error.hpp>
#include <tws/pacing.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tws::detail {

enum class Lane { Trading, Other };

// The most frames waiting at once: some 30 s of sending at the default pace.
inline constexpr std::size_t max_queued_frames = 1000;

class SendQueue {
 public:
  using Clock = std::chrono::steady_clock;
  // Writes one whole frame; `wait` false: only what the socket takes at
  // once. Nothing, or why the socket failed or timed out.
  using Write = std::function<std::optional<std::string>(std::string_view frame, bool wait)>;
  // Told once, on the writer thread, when a write failed: the stream is broken.
  using Broken = std::function<void()>;

  SendQueue(Pace pace, std::size_t capacity = max_queued_frames);
  ~SendQueue();
  SendQueue(const SendQueue&) = delete;
  SendQueue& operator=(const SendQueue&) = delete;

  // Counts a message written before the writer runs (startApi).
  void spend_token();
  void start(Write write, Broken broken);

  struct Ticket;
  // Queues a frame; fails when stopped, broken or full.
  Result<std::shared_ptr<Ticket>> push(std::string frame, Lane lane);
  // Waits at most `limit` for the frame to be written. A frame still queued
  // then is taken out again and the wait fails with a Timeout: it was not sent.
  Result<void> wait(const std::shared_ptr<Ticket>& ticket, std::chrono::milliseconds limit);

  // Stops the writer: queued frames are written at once, as far as the
  // socket takes them without waiting; the others fail with `reason`.
  // When the writer is stuck in a write for longer than a moment, `unblock`
  // (which shuts the socket down) frees it. True when frames were written
  // while stopping. Idempotent (false after the first call).
  bool stop(const Error& reason, const std::function<void()>& unblock);

 private:
  struct Item {
    std::string frame;
    std::shared_ptr<Ticket> ticket;
  };
  std::deque<Item>& lane(Lane l) { return l == Lane::Trading ? trading_ : other_; }
  bool empty() const { return trading_.empty() && other_.empty(); }
  std::size_t size() const { return trading_.size() + other_.size(); }
  Item pop();
  // Writes the item with the lock let go meanwhile (one write at a time),
  // and settles its ticket; a failed write breaks the stream.
  void write_item(std::unique_lock<std::mutex>& lock, Item item);
  void run();
  // Every queued frame fails with `error`; the queue lock is held.
  void fail_queued(const Error& error);

  const std::size_t capacity_;
  Write write_;
  Broken broken_;
  std::thread writer_;

  std::mutex mutex_;  // everything below
  std::condition_variable changed_;  // frames queued, stopping
  std::condition_variable settled_;  // a frame written or failed, the writer done
  TokenBucket bucket_;
  std::deque<Item> trading_;
  std::deque<Item> other_;
  std::optional<Error> closed_;  // why nothing more is taken
  bool broken_stream_ = false;   // a write failed
  bool started_ = false;         // write_ and broken_ are set
  bool writing_ = false;         // a write is under way
  bool stopping_ = false;
  bool writer_done_ = false;
  bool flushed_ = false;  // frames written while stopping
};

}  // namespace tws::detail
