#!/usr/bin/env bash
# scripts/package on the tree the tests were built in (no build of its own):
# a .deb with the installed layout, dependencies from dpkg-shlibdeps, and
# programs that start once unpacked. Skipped (77) without the Debian package
# tools. (lintian checks the optimised package that scripts/package makes
# on its own.)
#
#   package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  echo "dpkg-deb or dpkg-shlibdeps (dpkg-dev) missing: not packaging"
  exit 77
fi
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

deb=$("$source_dir/scripts/package" --build-dir "$build" | tail -n 1)
[ -f "$deb" ] || fail "no package: $deb"
case "$(basename "$deb")" in
  vornix_0.9.9-1_*.deb) ;;
  *) fail "unexpected package name $(basename "$deb")" ;;
esac

contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/vornix-tui ./usr/bin/vornix-demo ./usr/libexec/vornix/run \
            ./usr/share/man/man1/vornix-tui.1.gz ./usr/share/man/man1/vornix-demo.1.gz \
            ./usr/share/doc/vornix/README.md ./usr/share/doc/vornix/config.example.toml \
            ./usr/share/doc/vornix/copyright ./usr/share/doc/vornix/changelog.Debian.gz; do
  grep -q " $file\$" <<<"$contents" || fail "$file is not in the package"
done

depends=$(dpkg-deb --field "$deb" Depends)
for dependency in libc6 libcurl4 libsqlite3-0 libkeyutils1 keyutils tzdata; do
  grep -q "\\b$dependency\\b" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done
# What dpkg -i would put in /usr, unpacked aside: the programs start.
unpacked=$(mktemp -d "${TMPDIR:-/tmp}/vornix-deb.XXXXXX")
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
version=$("$unpacked/usr/bin/vornix-tui" --version)
[ "$version" = "vornix-tui 0.9.9 (550e10f7)" ] || fail "the packaged vornix-tui --version said: $version"
echo "$deb: $depends"
