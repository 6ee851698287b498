/*
 * Matches a change sent to TWS with the answer that arrives on another thread. modify_order calls
 * expect, sends, then blocks in wait; the order stream calls record or refused, which store the
 * verdict and wake it. One mutex guards the map of changes, which holds at most one change per
 * order id.
 */
#include "vornix/ibkr/modify_verdicts.hpp"

namespace vornix::ibkr {

namespace {

// TWS's record shows the change: the quantity and the prices the order's type
// has (TWS writes an unused price as 0 or leaves it out).
bool shows(const tws::Order& record, const tws::Order& sent) {
  // Only prices the type uses are compared. For a LMT change to 100 at 10.5, a record of 100 at 10
  // is still the old order and does not count, whereas a differing aux_price is ignored.
  const bool limit = sent.order_type == "LMT" || sent.order_type == "STP LMT";
  const bool stop = sent.order_type == "STP" || sent.order_type == "STP LMT";
  return record.total_quantity == sent.total_quantity && (!limit || record.lmt_price == sent.lmt_price) &&
         (!stop || record.aux_price == sent.aux_price);
}

}  // namespace

std::string modify_refused(const std::string& order_id, const std::string& reason) {
  return "Modify of " + order_id + " refused: " + reason + "; the order stands as it was";
}

void ModifyVerdicts::expect(int order_id, const tws::Order& sent) {
  std::lock_guard lock(mutex_);
  // A second change of the same order replaces the first, along with any verdict it had.
  changes_.insert_or_assign(order_id, Change{.sent = sent, .waited = true, .verdict = std::nullopt});
}

void ModifyVerdicts::forget(int order_id) {
  std::lock_guard lock(mutex_);
  changes_.erase(order_id);
}

bool ModifyVerdicts::record(const tws::OpenOrder& record) {
  {
    std::lock_guard lock(mutex_);
    const auto found = changes_.find(record.order_id);
    if (found == changes_.end() || !shows(record.order, found->second.sent)) return false;
    // Nobody waits any more, so the entry has done its work and goes; a later error for this id is
    // then not taken for a refusal of this change.
    if (!found->second.waited) {
      changes_.erase(found);
      return true;
    }
    // The outer optional says that an answer came, the inner one holds the refusal's reason; a set
    // outer with an empty inner means accepted.
    found->second.verdict = std::optional<std::string>();
  }
  changed_.notify_all();
  return true;
}

ModifyVerdicts::Refusal ModifyVerdicts::refused(int order_id, const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    const auto found = changes_.find(order_id);
    if (found == changes_.end()) return Refusal::NotAChange;
    if (!found->second.waited) {
      changes_.erase(found);
      return Refusal::Late;
    }
    found->second.verdict = std::optional<std::string>(reason);
  }
  changed_.notify_all();
  return Refusal::Told;
}

// Returns an empty outer optional when no verdict came in time or the entry is gone.
std::optional<std::optional<std::string>> ModifyVerdicts::wait(int order_id, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  const auto came = [&] {
    const auto found = changes_.find(order_id);
    return found == changes_.end() || found->second.verdict.has_value();
  };
  changed_.wait_for(lock, limit, came);
  const auto found = changes_.find(order_id);
  if (found == changes_.end()) return std::nullopt;
  if (!found->second.verdict) {
    // The entry stays after a timeout, marked as unwaited, so that a refusal arriving later is
    // reported as Late rather than as an error of the order itself.
    found->second.waited = false;
    return std::nullopt;
  }
  auto verdict = std::move(found->second.verdict);
  changes_.erase(found);
  return verdict;
}

}  // namespace vornix::ibkr
