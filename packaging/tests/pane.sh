# Sourced by the tests that run a program in tmux: a server of the test's
# own (socket $socket), one session "run" of 120×40, and a wait for text.
# The caller sets `socket` and defines `fail`.

# start_pane SCRIPT: runs `sh SCRIPT` in the session.
start_pane() {
  tmux -L "$socket" -f /dev/null new-session -d -s run -x 120 -y 40 "sh '$1'"
}

pane_text() { tmux -L "$socket" capture-pane -p -t run; }

press() { tmux -L "$socket" send-keys -t run "$@"; }

# wait_for TEXT: polls the pane for 90 s (the test build is slow).
wait_for() {
  for _ in $(seq 900); do
    if pane_text | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  pane_text
  fail "\"$1\" did not appear"
}

stop_panes() { tmux -L "$socket" kill-server 2>/dev/null || true; }
