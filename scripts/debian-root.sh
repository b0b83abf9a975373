#!/usr/bin/env bash
# Runs a command of this checkout inside a fresh root of another Debian
# release, made here with debootstrap (the CI's Debian 13 suite; Debian
# testing by hand).
#
#   scripts/debian-root.sh SUITE COMMAND...
#       makes a minimal root of SUITE (trixie, testing, bookworm, ...) from
#       the Debian archive this machine's apt uses, mounts proc, dev, sys and
#       a tmpfs on /tmp in it, clones this checkout (its HEAD) into
#       /src/orvane there and runs COMMAND from that clone as root, with
#       scripts/setup-debian.sh run first. The root is unmounted and removed
#       afterwards, whatever happens; the exit status is COMMAND's.
#
# ORVANE_ROOT_OUT=DIR (a folder here) is bound at /out in the root, for
# what COMMAND leaves behind. ORVANE_ROOT_DIR=DIR makes the root in DIR (kept in /var/tmp otherwise) and
# ORVANE_ROOT_KEEP=1 keeps it (and reuses it when it is there already): for
# iterating by hand, never in CI. Run as root on Debian, with debootstrap.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)

fail() {
    echo "debian-root: $*" >&2
    exit 1
}

[ "$#" -ge 2 ] || {
    echo "Usage: $0 SUITE COMMAND..." >&2
    exit 2
}
suite=$1
shift
[ "$(id -u)" -eq 0 ] || fail "run as root (debootstrap and chroot need it)"
command -v debootstrap >/dev/null || fail "debootstrap is not installed (scripts/setup-debian.sh installs it)"

# The archive this machine's apt already reaches (a mirror or a snapshot).
mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $2 !~ /^\[/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian

dir=${ORVANE_ROOT_DIR:-}
keep=${ORVANE_ROOT_KEEP:-}
if [ -z "$dir" ]; then
    dir=$(mktemp -d "/var/tmp/orvane-$suite-XXXXXX")
fi
mkdir -p "$dir"
# The root's / as a machine's: the print server's jobs run as lp and must
# enter it (mktemp makes the folder for its owner alone).
chmod 0755 "$dir"
mounted=()
cleanup() {
    local status=$?
    # Unmount in reverse order; dev was bound recursively, so it is made a
    # slave first, or unmounting it would unmount the host's /dev/pts too.
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -R "${mounted[i]}" 2>/dev/null || umount -lR "${mounted[i]}" 2>/dev/null || true
    done
    if [ -z "$keep" ]; then
        # Never remove what is still mounted: that would reach the host.
        if findmnt -rn -o TARGET | grep -q "^$dir/"; then
            echo "debian-root: $dir still has mounts; left in place" >&2
        else
            rm -rf --one-file-system "$dir"
        fi
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ ! -x "$dir/bin/bash" ]; then
    echo "debian-root: making a $suite root in $dir from $mirror"
    start=$SECONDS
    debootstrap --variant=minbase "$suite" "$dir" "$mirror" >"$dir.debootstrap.log" 2>&1 || {
        tail -n 20 "$dir.debootstrap.log" >&2
        rm -f "$dir.debootstrap.log"
        fail "debootstrap of $suite failed"
    }
    rm -f "$dir.debootstrap.log"
    echo "debian-root: root made in $((SECONDS - start)) s"
fi
# A snapshot of a moving suite (testing) keeps a Release file past its
# validity; a throw-away root needs neither that check nor safe writes.
echo 'Acquire::Check-Valid-Until "false";' >"$dir/etc/apt/apt.conf.d/90orvane-snapshot"
echo force-unsafe-io >"$dir/etc/dpkg/dpkg.cfg.d/90orvane-unsafe-io"
cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true

mount -t proc proc "$dir/proc" && mounted+=("$dir/proc")
mount --rbind /dev "$dir/dev" && mount --make-rslave "$dir/dev" && mounted+=("$dir/dev")
mount -t sysfs sysfs "$dir/sys" && mounted+=("$dir/sys")
# Private: what tests mount under /tmp in a namespace of their own stays there.
mount -t tmpfs tmpfs "$dir/tmp" && mount --make-private "$dir/tmp" && mounted+=("$dir/tmp")

if [ -n "${ORVANE_ROOT_OUT:-}" ]; then
    mkdir -p "$dir/out"
    mount --bind "$ORVANE_ROOT_OUT" "$dir/out" && mounted+=("$dir/out")
fi

rm -rf "$dir/src/orvane"
mkdir -p "$dir/src"
git clone -q "$root" "$dir/src/orvane"

quoted=$(printf '%q ' "$@")
chroot "$dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM=dumb \
    bash -c "cd /src/orvane && scripts/setup-debian.sh && $quoted"
