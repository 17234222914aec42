#!/bin/sh
# install_test.sh BUILD_DIR PREFIX SOURCE_DIR
# Installs the build into a scratch DESTDIR, checks where everything went
# and that the installed programs work from there, then removes it again
# from the install manifest and checks that nothing is left.
set -eu
build=$1
prefix=$2
source=$3
dest=$(mktemp -d /tmp/tamsel-install-test.XXXXXX)
trap 'rm -rf "$dest"' EXIT
fail=0
check() {  # check DESCRIPTION COMMAND...
  what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what"
    fail=1
  fi
}

manifest=$dest/install_manifest.txt
DESTDIR=$dest cmake --install "$build" >/dev/null
mv "$build/install_manifest.txt" "$manifest"
root=$dest$prefix

for f in sbin/tamseld bin/tamsel-mount bin/tamsel-preference lib/tamsel/tamsel.so \
    share/man/man8/tamseld.8 share/man/man8/tamsel-mount.8 \
    share/man/man1/tamsel-preference.1 share/man/man5/tamsel.conf.5 \
    share/doc/tamsel/examples/tamsel.conf share/doc/tamsel/examples/share/hello.txt \
    lib/systemd/system/tamseld.service; do
  check "$f is installed" test -e "$root/$f"
done
check "the unit starts the installed server" \
  grep -q "^ExecStart=$prefix/sbin/tamseld " "$root/lib/systemd/system/tamseld.service"
check "the installed add-on is the only one" test ! -e "$root/lib/tamsel.so"

export ASAN_OPTIONS=detect_leaks=0
check "tamseld --version" test "$("$root/sbin/tamseld" --version)" = "tamseld 1.00"
check "tamsel-mount --version" test "$("$root/bin/tamsel-mount" --version)" = "tamsel-mount 1.00"
check "tamsel-preference --version" \
  test "$("$root/bin/tamsel-preference" --version)" = "tamsel-preference 1.00"

# The installed mount loads the installed add-on by itself: with it, the
# mount gets as far as the server (nothing listens on port 1 of loopback).
mkdir "$dest/mnt"
out=$("$root/bin/tamsel-mount" -t 2 -p 1 127.0.0.1 share "$dest/mnt" </dev/null 2>&1) || true
check "the installed mount finds its add-on ($out)" \
  test "$out" = "tamsel-mount: no server at 127.0.0.1 port 1 (connection refused)"

# The manifest names the files without DESTDIR.
check "the manifest names the installed server" grep -qxF "$prefix/sbin/tamseld" "$manifest"
DESTDIR=$dest cmake -DMANIFEST="$manifest" -P "$source/cmake/Uninstall.cmake" >/dev/null
left=$(cd "$dest" && find . -mindepth 1 ! -path ./mnt ! -type d; find . -path '*/tamsel' -type d)
check "the uninstall leaves nothing of tamsel (left: $left)" test -z "$left"
exit $fail
