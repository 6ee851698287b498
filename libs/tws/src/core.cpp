// The connection: handshake, reader thread, routing, loss and release (its
// requests are in core_requests.cpp).

#include "core.hpp"

#include "socket.hpp"

#include <tws/codes.hpp>
#include <tws/requests.hpp>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace tws::detail {

namespace {

// Statuses after which a cancel request has nothing more to wait for. "Filled" is one of them,
// since the cancel then came too late, while a status such as "PendingCancel" leaves the request
// open. The match is exact and case-sensitive.
bool is_final_status(const std::string& status) {
  return status == "Cancelled" || status == "ApiCancelled" || status == "Filled" || status == "Inactive";
}

// The code goes in twice, in the text for people and as the error's own field for callers: a
// notice with code 200 gives "TWS error 200: ..." and code 200.
Error tws_error(const Notice& notice) {
  return Error::make(Error::Kind::Tws,
                     "TWS error " + std::to_string(notice.code) + ": " + notice.message, notice.code);
}

std::string ms(std::chrono::milliseconds d) { return std::to_string(d.count()) + " ms"; }

// How long a release that has just written the last frames waits for TWS to
// close its end.
constexpr std::chrono::milliseconds closing_grace{250};

}  // namespace

// Frames that routing a message gives rise to. They are collected while route() holds mutex_ and
// sent after it returns, because send() may call not_connected(), which locks mutex_ itself.
struct Core::Outbox {
  std::vector<std::string> frames;
};

// Takes over fd, which close() later closes. No thread runs yet: handshake() starts the writer and
// the reader.
Core::Core(int fd, int client_id, ConnectOptions options)
    : fd_(fd), client_id_(client_id), options_(std::move(options)), outgoing_(options_.pace) {}

Core::~Core() {
  close(Error::make(Error::Kind::Released, "the TWS client was released"));
}

// Some callers hold mutex_ here, on_notice() for one, so the log function must be quick and must
// not call back into the client.
void Core::log(const std::string& line) const {
  if (options_.log) options_.log(line);
}

// Locks mutex_, so code that already holds it has to use not_connected_locked().
Error Core::not_connected() const {
  std::lock_guard lock(mutex_);
  return not_connected_locked();
}

// ------------------------------------------------------------------ handshake

Result<void> Core::handshake(const std::string& address) {
  // Each failed step goes through here, so the socket is closed and the reason recorded before the
  // error reaches the caller.
  const auto refused = [&](Error error) -> Result<void> {
    close(error);
    return fail(std::move(error));
  };
  if (!write_all(fd_, handshake_bytes())) {
    return refused(Error::make(Error::Kind::Refused, "cannot send the API handshake to TWS at " + address +
                                                         ": " + system_text(errno) + " (connection reset)"));
  }

  // The reply: the first frame with exactly two fields (a TWS may send others first).
  const auto reply_deadline = Clock::now() + options_.handshake_timeout;
  std::optional<HandshakeReply> reply;
  char buffer[4096];
  while (!reply) {
    // One read can bring several frames, so buffered ones are tried before the socket is read
    // again. A frame that is not the reply decodes to no value and the loop goes on. Frames behind
    // the reply stay in frames_ for the reader thread.
    auto next = frames_.next();
    if (!next) return refused(Error::make(Error::Kind::Refused, "TWS at " + address + " broke the handshake: " +
                                                                    next.error().message));
    if (*next) {
      auto decoded = decode_handshake_reply(**next);
      if (!decoded) return refused(Error::make(Error::Kind::Refused, decoded.error().message));
      reply = std::move(*decoded);
      continue;
    }
    // The deadline was fixed before the loop and covers the whole reply, so data that trickles in
    // cannot stretch it.
    const long n = read_until(fd_, buffer, sizeof buffer, reply_deadline);
    if (n > 0) {
      frames_.append(std::string_view(buffer, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == ETIMEDOUT) {
      return refused(Error::make(Error::Kind::Timeout,
                                 "no answer from TWS at " + address + " within " + ms(options_.handshake_timeout) +
                                     " — confirm the connection in TWS or add this IP to Trusted IPs"));
    }
    // When n is 0 the peer closed its end and errno says nothing about this read, so the text is
    // fixed. Pending bytes then tell a reply that was cut short from one that never began.
    const std::string why = n == 0 ? "TWS closed the connection" : system_text(errno);
    if (frames_.pending() > 0) {
      return refused(Error::make(Error::Kind::Refused,
                                 why + " in the middle of its handshake reply (connection reset; failed to fill "
                                       "whole buffer)"));
    }
    return refused(Error::make(Error::Kind::Refused,
                               why + " during the handshake, before sending its version (connection reset): "
                                     "TWS may have refused this client (untrusted IP, API connections disabled)"));
  }

  // Two checks give two different messages, although a single version passes both: 99 and 194 are
  // unsupported, 176 is inside the advertised range but too old, and 193 goes on.
  const int version = reply->server_version;
  if (version < min_server_version || version > max_server_version) {
    return refused(Error::make(Error::Kind::Refused, "TWS answered unsupported API version " +
                                                         std::to_string(version) + " (expected " +
                                                         std::to_string(min_server_version) + ".." +
                                                         std::to_string(max_server_version) + ")"));
  }
  if (version < max_server_version) {
    return refused(Error::make(Error::Kind::Refused, "TWS/IB Gateway too old: API server version " +
                                                         std::to_string(version) + ", need " +
                                                         std::to_string(max_server_version) + "; please update"));
  }
  server_version_ = version;
  connection_time_ = reply->connection_time;

  auto start = request::start_api(client_id_);
  if (!start) return refused(start.error());
  connected_ = true;
  // startApi is written directly, before the writer thread exists, so its share of the sending
  // pace is taken by hand.
  outgoing_.spend_token();
  if (!write_all(fd_, *start)) {
    connected_ = false;
    return refused(Error::make(Error::Kind::Refused,
                               "cannot send startApi to TWS: " + system_text(errno) + " (connection reset)"));
  }

  // From here the writer thread owns the output and the reader thread the
  // input; readiness is nextValidId and managedAccounts, in either order.
  outgoing_.start(
      [this](std::string_view bytes, bool wait) -> std::optional<std::string> {
        if (write_all(fd_, bytes, wait)) return std::nullopt;
        // Saved at once, since building the texts below could change errno.
        const int saved = errno;
        if (saved == EAGAIN || saved == EWOULDBLOCK) {
          return wait ? "TWS did not take the request within " + ms(options_.send_timeout)
                      : std::string("TWS is not taking requests");
        }
        return system_text(saved);
      },
      // The reader sees the shutdown and reports the loss to every subscription.
      [this] { ::shutdown(fd_, SHUT_RDWR); });
  // Started after the writer, because messages routed by the reader can queue frames of their own,
  // such as the cancel that follows an account summary.
  reader_ = std::thread([this] { reader_loop(); });

  std::unique_lock lock(mutex_);
  // A session-ending notice or a lost connection also ends the wait, so a refused client is told
  // at once and not after ready_timeout. Either one counts as failure even if both readiness
  // messages have arrived.
  const bool settled = ready_changed_.wait_for(lock, options_.ready_timeout, [&] {
    return (got_next_id_ && got_accounts_) || last_fatal_.has_value() || end_error_.has_value();
  });
  if (settled && got_next_id_ && got_accounts_ && !last_fatal_ && !end_error_) return {};

  Error error;
  // Both last_fatal_ and end_error_ can be set, since TWS drops the connection after such a
  // notice. The notice is tested first because it names the cause, while the closed connection is
  // just its effect.
  if (last_fatal_) {
    error = Error::make(Error::Kind::Refused,
                        "TWS refused the session (client id " + std::to_string(client_id_) + "): error " +
                            std::to_string(last_fatal_->code) + ": " + last_fatal_->message +
                            " — TWS then drops the connection (connection reset)",
                        last_fatal_->code);
  } else if (end_error_) {
    error = Error::make(Error::Kind::Refused,
                        "TWS closed the connection during the handshake, before the session was ready "
                        "(connection reset): " +
                            end_error_->message);
    if (last_notice_) {
      error.message += "; TWS's last message: error " + std::to_string(last_notice_->code) + ": " +
                       last_notice_->message;
      error.code = last_notice_->code;
    }
  } else {
    error = Error::make(Error::Kind::Timeout,
                        "TWS did not finish the handshake within " + ms(options_.ready_timeout) +
                            " (no nextValidId and managedAccounts)");
  }
  // close() locks mutex_ itself and joins the reader, which needs the same lock to finish, so it
  // has to be released first.
  lock.unlock();
  close(error);
  return fail(std::move(error));
}

// ------------------------------------------------------------------ life

void Core::close(Error reason) {
  {
    std::lock_guard lock(mutex_);
    // Makes every later call return at once, so the destructor may follow an explicit close. An
    // end_error_ set by an earlier loss is kept, as it tells why the session really ended.
    if (closed_) return;
    closed_ = true;
    if (!end_error_) end_error_ = reason;
    connected_ = false;  // under the lock: no request registers after this
  }
  // What is queued goes out at once as far as the socket takes it (the
  // cancel of a quote line, say). TWS is then given a moment to read it:
  // closing with answers still unread would reset the connection, and a
  // reset can throw away what TWS has not read yet.
  const bool flushed = outgoing_.stop(reason, [this] { ::shutdown(fd_, SHUT_RDWR); });
  // Shutting down the write side tells TWS that nothing more will come, while the reader goes on
  // draining answers. Once TWS closes its end, the reader's recv() returns 0, lose() returns early
  // because closed_ is set, and reader_ended_ ends the wait; otherwise it stops after 250 ms. The
  // reader thread is excluded because it would be waiting for its own end.
  if (flushed && fd_ >= 0 && reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) {
    ::shutdown(fd_, SHUT_WR);
    std::unique_lock lock(mutex_);
    ready_changed_.wait_for(lock, closing_grace, [&] { return reader_ended_; });
  }
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);  // wakes the reader at once
  if (reader_.joinable()) {
    if (reader_.get_id() == std::this_thread::get_id()) reader_.detach();
    else reader_.join();
  }
  fail_everything(reason);
  // Comes after the join: while the reader could still call recv(), a freed descriptor number
  // might already belong to another socket.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Called on the reader thread when the stream ends or breaks. It stops the output and ends every
// subscription but leaves the descriptor open, since closing that is the job of close(). A
// session-ending notice seen earlier lends the error its text and code.
void Core::lose(std::string why) {
  Error error = Error::make(Error::Kind::ConnectionLost, "connection to TWS lost: " + why);
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;  // released: the closer reports it
    if (last_fatal_) {
      error.message += " (after TWS error " + std::to_string(last_fatal_->code) + ": " + last_fatal_->message + ")";
      error.code = last_fatal_->code;
    }
    if (!end_error_) end_error_ = error;
    connected_ = false;  // under the lock: no request registers after this
  }
  log(error.message);
  outgoing_.stop(error, [this] { ::shutdown(fd_, SHUT_RDWR); });
  fail_everything(error);
  // handshake() may still be waiting for readiness; end_error_, set above, is one of the
  // conditions it tests.
  ready_changed_.notify_all();
}

// Each ending holds its own pointer to a channel, so the tables can be emptied under the lock and
// the channels failed after it is released. Failing a channel rings its bell, which is code from
// outside, and here that runs without mutex_. Capturing error by reference works because all
// endings run before this returns.
void Core::fail_everything(const Error& error) {
  std::vector<std::function<void()>> endings;
  {
    std::lock_guard lock(mutex_);
    const auto add = [&](auto channel) { endings.push_back([channel, &error] { channel->fail(error); }); };
    for (auto& c : account_waiters_) add(c);
    account_waiters_.clear();
    for (auto& [id, entry] : summaries_) add(entry.second);
    summaries_.clear();
    for (auto& [id, entry] : pnls_) add(entry.second);
    pnls_.clear();
    for (auto& [id, entry] : market_lines_) add(entry.second);
    market_lines_.clear();
    for (auto& [id, entry] : symbol_searches_) add(entry.second);
    symbol_searches_.clear();
    for (auto& [id, entry] : details_) add(entry.second);
    details_.clear();
    for (auto& [id, entry] : cancels_) add(entry.second);
    cancels_.clear();
    for (auto& [serial, channel] : order_streams_) add(channel);
    order_streams_.clear();
    for (auto& [serial, channel] : positions_.subscribers) add(channel);
    // Clears the in-flight mark and the kept messages together with the subscribers, so no stale
    // record is left behind.
    positions_ = {};
    for (auto& [serial, channel] : open_orders_.subscribers) add(channel);
    open_orders_ = {};
  }
  for (auto& end : endings) end();
}

// Returns as soon as the frame is queued. A write that fails later is not reported here.
Result<void> Core::send(std::string frame_bytes, Lane lane) {
  if (!connected_) return fail(not_connected());
  auto queued = outgoing_.push(std::move(frame_bytes), lane);
  if (!queued) return fail(queued.error());
  return {};
}

// Like send(), but also waits up to send_timeout for the outcome of this one frame.
Result<void> Core::send_and_wait(std::string frame_bytes, Lane lane) {
  if (!connected_) return fail(not_connected());
  auto queued = outgoing_.push(std::move(frame_bytes), lane);
  if (!queued) return fail(queued.error());
  return outgoing_.wait(*queued, options_.send_timeout);
}

// ------------------------------------------------------------------ ids

Result<int> Core::next_order_id() {
  std::lock_guard lock(ids_mutex_);
  // Order ids count up and request ids count down within one range, and both stop before they
  // meet. With next_order_id_ at 41 and lowest_request_id_ at 42, this call returns 41 and the
  // next one fails.
  if (next_order_id_ >= lowest_request_id_) {
    return fail(Error::make(Error::Kind::InvalidRequest,
                            "No order id left: the next order id " + std::to_string(next_order_id_) +
                                " would meet the request ids of this session (" +
                                std::to_string(lowest_request_id_) + " and up)"));
  }
  return static_cast<int>(next_order_id_++);
}

int Core::peek_next_order_id() const {
  std::lock_guard lock(ids_mutex_);
  // The counter is a long long and may stand above what an int holds, so the result is capped at
  // the largest int.
  return static_cast<int>(std::min<long long>(next_order_id_, 2147483647LL));
}

Result<int> Core::next_request_id() {
  std::lock_guard lock(ids_mutex_);
  // With next_order_id_ at 41 and lowest_request_id_ at 43, the calls give 42, then 41, then an
  // error; next_order_id() fails from then on too, because 41 is taken.
  if (lowest_request_id_ - 1 < next_order_id_) {
    return fail(Error::make(Error::Kind::InvalidRequest,
                            "No request id left: the next request id would meet this session's order ids (" +
                                std::to_string(next_order_id_) + " and up)"));
  }
  return static_cast<int>(--lowest_request_id_);
}

// on_notice() calls this with mutex_ held, so the lock order is mutex_ first, then ids_mutex_.
// Taking them the other way round elsewhere could deadlock.
bool Core::is_request_id(int id) const {
  std::lock_guard lock(ids_mutex_);
  return id >= lowest_request_id_;
}

void Core::seed_order_id(int order_id) {
  std::lock_guard lock(ids_mutex_);
  // The maximum keeps the counter from moving back: if it stands at 51, a nextValidId of 45 leaves
  // it there, and ids already used are not given out again.
  next_order_id_ = std::max<long long>(next_order_id_, order_id);
}

// ------------------------------------------------------------------ reader

void Core::reader_loop() {
  // Its destructor covers every way out of the loop. Setting the flag under the lock keeps close()
  // from missing the wake-up between testing the flag and going to sleep.
  struct Ended {
    Core& core;
    ~Ended() {
      std::lock_guard lock(core.mutex_);
      core.reader_ended_ = true;
      core.ready_changed_.notify_all();
    }
  } ended{*this};
  std::vector<char> buffer(64 * 1024);
  // Frames that came in with the handshake reply are routed first.
  if (!route_buffered()) return;
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    // A signal interrupted the call; the connection is still good.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int saved = errno;
      std::string why = n == 0 ? "TWS closed the connection (connection reset)"
                               : system_text(saved) + " (connection reset)";
      if (frames_.pending() > 0) {
        why += " in the middle of a message (" + std::to_string(frames_.pending()) + " bytes";
        // pending() includes the 4-byte prefix and the announced length does not, hence the + 4.
        // If 100 bytes were announced and 40 of them arrived, the text reads "44 bytes of 104".
        // With fewer than four bytes received there is no length to report.
        if (auto length = frames_.announced_length()) why += " of " + std::to_string(*length + 4);
        why += "; failed to fill whole buffer)";
      }
      lose(why);
      return;
    }
    acknowledge_at_once(fd_);
    frames_.append(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (!route_buffered()) return;
  }
}

// Routes every whole frame held so far; false means the connection was given up and the reader
// must stop. The payload is a view that lasts until the following next(), so route() must not keep
// it.
bool Core::route_buffered() {
  for (;;) {
    auto next = frames_.next();
    if (!next) {
      // A length beyond the maximum: nothing after it can be trusted.
      lose(next.error().message);
      ::shutdown(fd_, SHUT_RDWR);
      return false;
    }
    if (!*next) return true;
    Outbox out;
    route(**next, out);
    for (const auto& f : out.frames) (void)send(f);
  }
}

void Core::route(std::string_view payload, Outbox& out) {
  // A message that does not decode costs just itself, because the length prefix has already told
  // where the next frame begins. A bad length prefix, in contrast, ends the connection in
  // route_buffered().
  auto decoded = decode_answer(payload);
  if (!decoded) {
    log("dropped a message from TWS: " + decoded.error().message);
    return;
  }
  if (decoded->extra_fields > 0) {
    log("message id " + std::to_string(decoded->message_id) + " has " + std::to_string(decoded->extra_fields) +
        " more fields than its layout at server version " + std::to_string(server_version_) +
        " (layout mismatch); the known fields were kept");
  }
  // Held while the whole message is handled, so a request registering on another thread meets it
  // either before or after, not halfway. Channels are filled and their bells rung under this lock.
  std::lock_guard lock(mutex_);
  std::visit(
      [&](auto&& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, ManagedAccounts>) {
          accounts_ = m.accounts;
          got_accounts_ = true;
          accounts_requested_ = false;
          // One answer serves all callers waiting at that moment. The push comes before
          // complete(), since an ended channel refuses messages.
          for (auto& waiter : account_waiters_) {
            waiter->push(m.accounts);
            waiter->complete();
          }
          account_waiters_.clear();
          ready_changed_.notify_all();
        } else if constexpr (std::is_same_v<T, NextValidId>) {
          seed_order_id(m.order_id);
          got_next_id_ = true;
          ready_changed_.notify_all();
        } else if constexpr (std::is_same_v<T, Notice>) {
          on_notice(std::move(m), out);
        } else if constexpr (std::is_same_v<T, AccountSummaryRow>) {
          // A row whose request has ended finds no entry and is dropped without a word. The other
          // answers looked up by id below work the same way.
          if (auto it = summaries_.find(m.req_id); it != summaries_.end()) it->second.second->push(std::move(m));
        } else if constexpr (std::is_same_v<T, AccountSummaryEnd>) {
          if (auto it = summaries_.find(m.req_id); it != summaries_.end()) {
            it->second.second->complete();
            summaries_.erase(it);
            // TWS keeps the subscription (and one of its two slots) until cancelled.
            out.frames.push_back(request::cancel_account_summary(m.req_id));
          }
        } else if constexpr (std::is_same_v<T, Position>) {
          // Position messages carry no request id, so callers share the one request in flight.
          // Each row is delivered and also kept for those who join midway. Without a request in
          // flight rows are ignored, as TWS goes on sending changes until the cancel reaches it.
          if (positions_.in_flight) {
            keep(positions_.kept, m, "reqPositions (kept for callers who join)");
            for (auto& [serial, channel] : positions_.subscribers) channel->push(m);
          }
        } else if constexpr (std::is_same_v<T, PositionEnd>) {
          if (positions_.in_flight) {
            for (auto& [serial, channel] : positions_.subscribers) channel->complete();
            positions_ = {};
            out.frames.push_back(request::cancel_positions());
          }
        } else if constexpr (std::is_same_v<T, OpenOrder>) {
          on_open_order(std::move(m));
        } else if constexpr (std::is_same_v<T, OrderStatus>) {
          on_order_status(std::move(m));
        } else if constexpr (std::is_same_v<T, OpenOrderEnd>) {
          // Unlike positions, this request is over at its end marker, so no cancel is sent.
          if (open_orders_.in_flight) {
            for (auto& [serial, channel] : open_orders_.subscribers) channel->complete();
            open_orders_ = {};
          }
        } else if constexpr (std::is_same_v<T, Execution>) {
          // An id of -1 marks an execution reported as it happens and not as the answer to a
          // request.
          if (m.req_id == -1) to_order_streams(std::move(m));
        } else if constexpr (std::is_same_v<T, CommissionReport>) {
          to_order_streams(std::move(m));
        } else if constexpr (std::is_same_v<T, PnL>) {
          if (auto it = pnls_.find(m.req_id); it != pnls_.end()) it->second.second->push(std::move(m));
        } else if constexpr (std::is_same_v<T, SymbolSamples>) {
          // The whole list arrives in one message, so it is split into items and the request
          // completes at once. Contract details come one per message and need their separate end
          // message.
          if (auto it = symbol_searches_.find(m.req_id); it != symbol_searches_.end()) {
            for (auto& d : m.descriptions) it->second.second->push(std::move(d));
            it->second.second->complete();
            symbol_searches_.erase(it);
          }
        } else if constexpr (std::is_same_v<T, ContractData>) {
          if (auto it = details_.find(m.req_id); it != details_.end()) it->second.second->push(std::move(m.details));
        } else if constexpr (std::is_same_v<T, ContractDataEnd>) {
          if (auto it = details_.find(m.req_id); it != details_.end()) {
            it->second.second->complete();
            details_.erase(it);
          }
        } else if constexpr (std::is_same_v<T, TickPrice> || std::is_same_v<T, MarketDataType>) {
          // These lines have no end marker: an entry stays until it is cancelled, an error ends it
          // or the connection goes.
          if (auto it = market_lines_.find(m.ticker_id); it != market_lines_.end())
            it->second.second->push(std::move(m));
        } else if constexpr (std::is_same_v<T, TickOther>) {
          // Sizes, strings and request parameters: a quote needs none of them.
        } else if constexpr (std::is_same_v<T, ExecDetailsEnd>) {
          // Answers an executions request, which this client never makes.
        } else if constexpr (std::is_same_v<T, Skipped>) {
          log("skipped message id " + std::to_string(m.message_id) + " from TWS (not handled by this client)");
        }
      },
      std::move(decoded->answer));
}

void Core::to_order_streams(OrderUpdate update) {
  if (!order_stream_opened_) {
    // Connection notices (data farms) are of no use to a stream opened later.
    if (const auto* notice = std::get_if<Notice>(&update); notice && notice->id < 0) return;
    keep(order_backlog_, std::move(update), "the order messages kept for the first order-update stream");
    return;
  }
  // Every stream gets its own copy. When the first stream has been opened but none is open now,
  // the message goes to nobody and is not kept.
  for (auto& [serial, channel] : order_streams_) channel->push(update);
}

void Core::on_order_status(OrderStatus status) {
  // Several cancels can wait on one order. erase() returns the next entry, and `end` stays valid
  // because erasing touches no other iterator. The status is pushed before complete(), so the
  // caller also sees the final one.
  for (auto [it, end] = cancels_.equal_range(status.order_id); it != end;) {
    auto& channel = it->second.second;
    channel->push(status);
    if (is_final_status(status.status)) {
      channel->complete();
      it = cancels_.erase(it);
    } else {
      ++it;
    }
  }
  // Other clients' orders of an all-open-orders answer are not this client's updates.
  const bool ours = !open_orders_.in_flight || status.client_id == client_id_;
  // If this client is 7 and an answer is in flight, a status from client 3 is kept and goes to the
  // open-order callers, but not to the order streams.
  if (open_orders_.in_flight) {
    keep(open_orders_.kept, OpenOrdersItem(status), "reqAllOpenOrders (kept for callers who join)");
    for (auto& [serial, channel] : open_orders_.subscribers) channel->push(status);
  }
  if (ours) to_order_streams(std::move(status));
}

void Core::on_open_order(OpenOrder order) {
  // The same split as in on_order_status(): with no answer in flight every order goes to the
  // streams, during one just those of this client.
  const bool ours = !open_orders_.in_flight || order.order.client_id == client_id_;
  if (open_orders_.in_flight) {
    keep(open_orders_.kept, OpenOrdersItem(order), "reqAllOpenOrders (kept for callers who join)");
    for (auto& [serial, channel] : open_orders_.subscribers) channel->push(order);
  }
  if (ours) to_order_streams(std::move(order));
}

void Core::on_notice(Notice notice, Outbox& /*out*/) {
  if (!(got_next_id_ && got_accounts_)) last_notice_ = notice;  // reported if the handshake fails
  if (notice.id < 0) {
    // Connection-level: data farms, connectivity, 326, 1300.
    if (code_class(notice.code) == CodeClass::SessionEnded) {
      last_fatal_ = notice;
      log("TWS error " + std::to_string(notice.code) + ": " + notice.message);
      ready_changed_.notify_all();
    }
    // Notices go to the callers already listening but, unlike orders and statuses, are not added
    // to open_orders_.kept.
    if (open_orders_.in_flight)
      for (auto& [serial, channel] : open_orders_.subscribers) channel->push(notice);
    to_order_streams(std::move(notice));
    return;
  }
  // Request ids and order ids never meet (next_request_id), so an id in the
  // range of request ids is never about an order, and the other way round.
  if (is_request_id(notice.id)) {
    on_request_notice(notice);
    return;
  }

  // About an order.
  const bool ends_cancel = ends_request(notice.code);
  // A notice does one of three things to a waiting cancel. A confirmation is delivered and
  // completes it, a mere warning is delivered and leaves it waiting, and anything else fails it
  // with the TWS code. The confirmation is tested first, so it counts as success whatever
  // ends_request() says of its code.
  for (auto [it, end] = cancels_.equal_range(notice.id); it != end;) {
    auto& channel = it->second.second;
    if (code_class(notice.code) == CodeClass::CancelConfirmed) {
      channel->push(notice);
      channel->complete();
      it = cancels_.erase(it);
    } else if (!ends_cancel) {
      channel->push(notice);
      ++it;
    } else {
      channel->fail(tws_error(notice));
      it = cancels_.erase(it);
    }
  }
  if (open_orders_.in_flight)
    for (auto& [serial, channel] : open_orders_.subscribers) channel->push(notice);
  to_order_streams(std::move(notice));
}

void Core::on_request_notice(const Notice& notice) {
  const bool ends = ends_request(notice.code);
  // Returns true when the id is in the table, whether or not the notice ends the request, so the
  // chain of || below stops at the first match. A request id is handed out once and so belongs to
  // one request. A notice that does not end the request is logged and the entry stays.
  const auto answer = [&](auto& table) {
    auto it = table.find(notice.id);
    if (it == table.end()) return false;
    if (ends) {
      it->second.second->fail(tws_error(notice));
      table.erase(it);
    } else {
      log("TWS notice for request " + std::to_string(notice.id) + ": " + std::to_string(notice.code) + " " +
          notice.message);
    }
    return true;
  };
  if (answer(summaries_) || answer(pnls_) || answer(symbol_searches_) || answer(details_) || answer(market_lines_))
    return;
  // A request that has ended already (a cancelled quote line TWS had not let
  // go of yet, say): nothing waits for it.
  log("TWS " + std::to_string(notice.code) + " for request " + std::to_string(notice.id) +
      ", which has ended, ignored: " + notice.message);
}

}  // namespace tws::detail
