#include "run_tui.hpp"

#include <string>
#include <variant>

#include <term/terminal.hpp>

#include "app/selection.hpp"
#include "book_frames.hpp"
#include "deadlines.hpp"
#include "diagnostic_capture.hpp"
#include "keys/confirmation.hpp"
#include "keys/help_keys.hpp"
#include "keys/normal_key.hpp"
#include "keys/popup_keys.hpp"
#include "keys/repeat_guard.hpp"
#include "keys/shell_keys.hpp"
#include "quit_signals.hpp"
#include "screen_frames.hpp"
#include "session/book_quotes.hpp"
#include "session/broker_calls.hpp"
#include "session/event_drain.hpp"
#include "session/reconnect.hpp"
#include "session/session.hpp"

namespace vornix::tui {

namespace {

void wake_on_channels(App& app, const std::shared_ptr<Wakeup>& wakeup) {
  if (app.connect_rx) wake_on_send(*app.connect_rx, wakeup);
  if (app.connect_progress_rx) wake_on_send(*app.connect_progress_rx, wakeup);
  if (app.event_rx) wake_on_send(*app.event_rx, wakeup);
  if (app.broker_calls) wake_on_send(app.broker_calls->answers(), wakeup);
  if (app.order_logger) app.order_logger->wake_on_news(wakeup);
}

// Ctrl+L: the whole screen drawn anew, for a screen something else wrote
// over. It changes nothing else, in whatever mode.
bool redraw_key(const term::KeyEvent& key) {
  return key.kind == term::KeyKind::Press && key.code == term::KeyCode::Char && key.ch == U'l' &&
         key.modifiers == term::Modifiers{.ctrl = true};
}

}  // namespace

TurnChange prepare_turn(App& app, const std::shared_ptr<Wakeup>& wakeup) {
  const bool was_connecting = app.connect_rx.has_value();
  const bool was_closed = app.stream_closed;
  // Hooked before anything is taken, and again after the connect check for
  // the event channel a new session has just brought. Consumed before the
  // connect check and the events are taken: whatever arrives from here on
  // (a connect result too) signals again and ends the coming wait, which no
  // timer would end.
  wake_on_channels(app, wakeup);
  wakeup->consume();
  const bool connect_shown = check_connect(app);
  wake_on_channels(app, wakeup);
  // Answers first: a refresh's lists are older than the events pushed while
  // it was out, which are applied after them.
  const std::size_t answered = apply_broker_answers(app);
  const Drained drained = drain_events_counted(app);
  // A lost stream is found by the drain; a reconnect's new channels are
  // hooked for the coming wait.
  const bool reconnect_changed = step_reconnect(app);
  if (reconnect_changed) wake_on_channels(app, wakeup);
  const bool journal_failed = check_journal(app);
  const bool confirmation_dropped = expire_confirmation(app);
  if (app.state.orders_stamp != app.synced_orders_stamp) app.sync_session_orders();
  // A connect ended, or showed the account before its end.
  const bool connect_settled = connect_shown || (was_connecting && !app.connect_rx.has_value());
  // Quotes alone leave what is held as it was.
  const bool book_due =
      follow_book(app, connect_settled || reconnect_changed || answered > 0 || drained.shown > drained.quotes);
  update_selection(app);
  keep_book_quotes(app);
  const bool other = connect_settled || answered > 0 || drained.shown > drained.quotes || journal_failed ||
                     reconnect_changed || app.stream_closed != was_closed || confirmation_dropped || book_due;
  return TurnChange{.screen = other || drained.quotes > 0,
                    .quotes_only = !other,
                    .book_quotes_only = !other && drained.focus_quotes == 0};
}

bool handle_key(App& app, const term::KeyEvent& key, KeyClock::time_point now) {
  if (key.kind != term::KeyKind::Press) return false;
  app.current_press = {key, now};
  // First, so that a held key never reaches a confirmation.
  if (drop_key_repeat(app, key, now)) return false;
  if (confirmation_key(app, key, now)) return false;
  if (const auto shell_key = shell_control_key(key)) {
    if (*shell_key == ShellKey::Quit) return true;
    if (app.suspend_now) app.suspend_now();
    return false;
  }
  if (help_key(app, key)) return false;
  switch (app.mode) {
    case Mode::Normal:
      return normal_key(app, key);
    case Mode::OrderEntry:
    case Mode::AccountSwitch:
    case Mode::ConfigEditor:
    case Mode::MessageLog:
      popup_key(app, key);
      return false;
  }
  return false;
}

term::Result<LoopEnd> run_tui(App& app, const term::TerminalOptions& options) {
  std::string wakeup_error;
  const std::shared_ptr<Wakeup> wakeup = Wakeup::create(wakeup_error);
  if (!wakeup) return term::fail(wakeup_error);

  // With restore_on_signals the loop takes the termination signals itself,
  // so that they end the program the way "q" does; the terminal's own
  // handlers would only put it back and end the process.
  term::TerminalOptions terminal_options = options;
  terminal_options.wake_fd = wakeup->fd();
  std::unique_ptr<QuitSignals> signals;
  if (options.restore_on_signals) {
    auto installed = QuitSignals::install(wakeup->fd());
    if (!installed) return term::fail(installed.error());
    signals = std::move(*installed);
    terminal_options.restore_on_signals = false;
  }
  const auto quit_signal = [&] { return signals ? signals->received() : 0; };

  // Declared before the terminal (and after the signals, which stay handled
  // until the very end) so that, on every way out, the terminal is given
  // back first and the held lines are written after it.
  DiagnosticCapture diagnostics(options.output_fd);
  auto opened = term::Terminal::open(terminal_options);
  if (!opened) return std::unexpected(opened.error());
  term::Terminal& terminal = **opened;

  // A disconnect waits for a broker call that is out; the screen says why
  // nothing happens meanwhile. Never called once the terminal is given back.
  ScreenFrames frames;
  app.draw_now = [&] { (void)frames.draw_whole(terminal, app); };
  // Ctrl+Z stops the program the way the stop signal does: the terminal is
  // given back, the job stops, and once continued the screen is drawn anew.
  app.suspend_now = suspend_job;
  struct Forget {
    App& app;
    ~Forget() {
      app.draw_now = nullptr;
      app.suspend_now = nullptr;
    }
  } forget_draw_now{app};

  // "q" or a quit signal: the session ends before the terminal is given back.
  const auto quit = [&]() -> term::Result<LoopEnd> {
    do_disconnect(app, "Quitting");
    auto restored = terminal.restore();
    diagnostics.release();
    // A signal ends the process anyway, and a hang-up has taken the terminal
    // that could not be restored.
    if (const int signal = quit_signal(); signal != 0) return LoopEnd{signal};
    if (!restored) return std::unexpected(restored.error());
    return LoopEnd{};
  };
  // A terminal error: the terminal is given back as far as it can be, then
  // the journal still writes the events already waiting and what it was
  // handed before; the broker session ends with the process. An error that
  // a quit signal caused (the terminal hung up) ends the way the signal asks.
  const auto end_with_error = [&](term::Error error) -> term::Result<LoopEnd> {
    if (quit_signal() != 0) return quit();
    (void)terminal.restore();
    diagnostics.release();
    drain_events(app);
    stop_journal(app);
    return std::unexpected(std::move(error));
  };

  // Whether the terminal shows App as it is: a turn of quotes alone redraws
  // only what reads them, which is most turns of a quiet session.
  enum class Stale { No, Quotes, Whole };
  Stale stale = Stale::Whole;
  for (;;) {
    const TurnChange change = prepare_turn(app, wakeup);
    const auto now = FrameClock::now();
    if (change.screen && change.book_quotes_only) {
      book_quotes_came(app, now);
    } else if (change.screen) {
      stale = change.quotes_only && stale != Stale::Whole ? Stale::Quotes : Stale::Whole;
    }
    if (stale == Stale::No && book_frame_due(app, now)) stale = Stale::Quotes;
    // Looked at after prepare_turn has consumed the wake-up: a signal that
    // comes later wakes the wait below.
    if (quit_signal() != 0) return quit();
    if (stale != Stale::No) {
      auto drawn = stale == Stale::Quotes ? frames.draw_quotes(terminal, app) : frames.draw_whole(terminal, app);
      if (!drawn) return end_with_error(drawn.error());
      stale = Stale::No;
      frame_drawn(app, now);
    }
    // After the frame that shows the fill.
    if (std::exchange(app.book.ring_bell, false)) (void)terminal.bell();

    auto event = terminal.read_event(input_wait_ms(app));
    // Every key already read is handled before the next frame: a paste of
    // thousands of keys costs one frame per read, not one per key.
    for (;;) {
      if (!event) return end_with_error(event.error());
      if (!*event) break;
      // A resize needs a new frame; a wake-up only starts the next turn,
      // whose events decide.
      if (std::holds_alternative<term::Resize>(**event)) stale = Stale::Whole;
      if (const auto* key = std::get_if<term::KeyEvent>(&**event)) {
        stale = Stale::Whole;
        if (redraw_key(*key)) {
          terminal.redraw_whole();
        } else if (handle_key(app, *key)) {
          return quit();
        }
      }
      if (!terminal.keys_waiting()) break;
      event = terminal.read_event(0);
    }
  }
}

}  // namespace vornix::tui
