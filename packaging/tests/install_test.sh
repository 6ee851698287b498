#!/usr/bin/env bash
# `cmake --install` of a built tree into a scratch prefix: every file in its
# place, the installed vornix-tui answers --version and checks the example
# configuration, each manual page reads with `man -l` without a warning,
# and `vornix-tui --demo` starts the installed demo (in tmux, when present).
#
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vornix-install.XXXXXX")
socket="vornix-install-$$"
# shellcheck source=pane.sh
source "$(dirname "$0")/pane.sh"
cleanup() {
  stop_panes
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || { cat "$scratch/install.log"; fail "cmake --install"; }
for file in bin/vornix-tui bin/vornix-demo libexec/vornix/run \
            share/man/man1/vornix-tui.1.gz share/man/man1/vornix-demo.1.gz \
            share/doc/vornix/README.md share/doc/vornix/config.example.toml \
            share/doc/vornix/copyright share/doc/vornix/changelog.Debian.gz; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
for program in bin/vornix-tui bin/vornix-demo libexec/vornix/run; do
  [ -x "$prefix/$program" ] || fail "$program is not executable"
done

version=$("$prefix/bin/vornix-tui" --version)
[ "$version" = "vornix-tui 0.9.9 (550e10f7)" ] || fail "--version said: $version"
"$prefix/bin/vornix-tui" --check-config -c "$prefix/share/doc/vornix/config.example.toml" >"$scratch/check.out" ||
  fail "the example configuration has warnings: $(cat "$scratch/check.out")"

command -v man >/dev/null || fail "man (man-db) is not installed"
for page in vornix-tui vornix-demo; do
  MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" >"$scratch/$page.txt" 2>"$scratch/$page.err" ||
    fail "man -l $page.1.gz failed: $(cat "$scratch/$page.err")"
  [ ! -s "$scratch/$page.err" ] || fail "man -l $page.1.gz warns: $(cat "$scratch/$page.err")"
  grep -q "^NAME" "$scratch/$page.txt" || fail "$page.1 has no NAME section"
  grep -q "$page" "$scratch/$page.txt" || fail "$page.1 does not name $page"
done

# The installed demo, as a user starts it, kept after quitting.
if ! command -v tmux >/dev/null || ! command -v keyctl >/dev/null; then
  echo "tmux or keyctl missing: the installed demo is not run"
  exit 0
fi
mkdir -p "$scratch/home"
cat >"$scratch/pane.sh" <<PANE
HOME='$scratch/home' LANG=C.UTF-8 LC_ALL=C.UTF-8 '$prefix/bin/vornix-tui' --demo --keep 2>'$scratch/demo.err'
echo "demo-exit=\$?"
exec sleep 600
PANE
start_pane "$scratch/pane.sh"
wait_for "DEMO — nothing leaves this machine"
wait_for " CONNECTED"
press q
wait_for "demo-exit=0"
kept=$(sed -n 's/^The demo.s files are kept in \(.*\)$/\1/p' "$scratch/demo.err")
[ -n "$kept" ] || fail "--keep named no directory: $(cat "$scratch/demo.err")"
[ -f "$kept/home/.local/share/vornix/orders.db" ] || fail "no journal in $kept"
rm -rf "$kept"
echo "installed and run from $prefix"
