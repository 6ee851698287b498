#!/usr/bin/env bash
# scripts/try-ibkr with the built programs, in tmux: the terminal connects to
# the fake TWS's paper account, "q" ends it with status 0, and the scratch
# directory is gone.
#
#   try_ibkr_test.sh SOURCE_DIR VORNIX_TUI FAKE_TWS_SERVER
set -euo pipefail
source_dir=$1
if ! command -v tmux >/dev/null || ! command -v keyctl >/dev/null; then
  echo "tmux or keyctl missing: not run"
  exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vornix-try-ibkr.XXXXXX")
socket="vornix-try-ibkr-$$"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# shellcheck source=pane.sh
source "$(dirname "$0")/pane.sh"
trap 'stop_panes; rm -rf "$scratch"' EXIT

mkdir -p "$scratch/tmp" "$scratch/home"
cat >"$scratch/pane.sh" <<PANE
TMPDIR='$scratch/tmp' HOME='$scratch/home' LANG=C.UTF-8 LC_ALL=C.UTF-8 \
  VORNIX_TUI_BINARY='$2' VORNIX_FAKE_TWS_BINARY='$3' '$source_dir/scripts/try-ibkr'
echo "try-exit=\$?"
exec sleep 600
PANE
start_pane "$scratch/pane.sh"
wait_for " CONNECTED"
wait_for "DU1234567"
press q
wait_for "try-exit=0"
[ -z "$(ls -A "$scratch/tmp")" ] || fail "scratch left behind: $(ls -A "$scratch/tmp")"
echo "scripts/try-ibkr connected and cleaned up"
