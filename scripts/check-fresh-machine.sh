#!/usr/bin/env bash
# Proves the install step on a new machine: builds a minimal Debian 12 root
# with debootstrap from the mirror the host's apt sources name, copies a clean
# clone of this checkout's committed HEAD into it, and there, as root, runs
# scripts/deps.sh and then scripts/test.sh, and finally deps.sh once more,
# which must find everything in place, say only so and take seconds.
#
# The packages are fetched with the network; the build and the tests then run
# in a network namespace of their own (only loopback), so that the new root's
# X server never meets one of the host's. Every mount and the temporary
# folder are removed however the check ends; the host's apt sources are left
# as they are (checked at the end).
#
# Takes long (the whole build, three times, without a compiler cache): it is
# not part of .ci/run. Run it as root:
#
#   scripts/check-fresh-machine.sh
#
# Environment:
#   EMB_CHECK_JOBS    CPUs the new root may use (default: all)
#   EMB_CHECK_LOG     the log (default: build-fresh/fresh-machine.log)
#   EMB_CHECK_TMP     where the temporary root goes (default: /var/tmp)
#   EMB_FUZZ_SECONDS  passed on to test.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
suite="bookworm"

say() { echo "fresh-machine: $*"; }
trap 'echo "fresh-machine: error: the command on line $LINENO failed" >&2' ERR
fail() {
  echo "fresh-machine: error: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "run this as root: it builds a root with debootstrap and runs it with chroot"
command -v git > /dev/null || fail "git is needed to make a clean clone of the checkout"
git -C "$root" rev-parse --verify -q HEAD > /dev/null || fail "$root is not a git checkout with a commit"

log="${EMB_CHECK_LOG:-$root/build-fresh/fresh-machine.log}"
mkdir -p "$(dirname "$log")"
: > "$log"

if ! command -v debootstrap > /dev/null; then
  say "installing debootstrap on this machine"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >> "$log" 2>&1 \
    || fail "could not install debootstrap (see $log)"
fi
mirror="$(bash "$root/scripts/deps.sh" --print-mirror)" || exit 1

# The host's apt sources before, to prove them unchanged after.
apt_sources_digest() {
  { find /etc/apt/sources.list /etc/apt/sources.list.d -type f 2> /dev/null || true; } | sort | xargs -r sha256sum
}
sources_before="$(apt_sources_digest)"

work="$(mktemp -d "${EMB_CHECK_TMP:-/var/tmp}/emb-fresh.XXXXXX")"
chmod 755 "$work"
new_root="$work/root"
mounts=()

# Mount points under the new root, deepest first.
mounts_below() {
  awk -v base="$new_root" '$5 == base || index($5, base "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}

# Ends what still runs inside the new root (started by this check), undoes
# every mount and removes the temporary folder. Nothing is removed while a
# mount remains: the bound /dev and /sys are the host's own.
cleanup() {
  local rc=$? pid left m
  trap - EXIT INT TERM HUP
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$new_root" ] && kill -9 "$pid" 2> /dev/null || true
  done
  for m in $(mounts_below); do umount -R "$m" 2> /dev/null || true; done
  for m in $(mounts_below); do umount -l "$m" 2> /dev/null || true; done
  left="$(mounts_below)"
  if [ -n "$left" ]; then
    echo "fresh-machine: error: mounts remain under $new_root, the folder $work is kept:" >&2
    echo "$left" >&2
    rc=1
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

start=$(date +%s)
elapsed() { local s=$(( $(date +%s) - start )); printf '%dm%02ds' $((s / 60)) $((s % 60)); }

say "log: $log"
say "building a minimal Debian 12 ($suite) root from $mirror in $work"
debootstrap --variant=minbase "$suite" "$new_root" "$mirror" >> "$log" 2>&1 \
  || { tail -n 20 "$log"; fail "debootstrap failed after $(elapsed) (log: $log)"; }
cp /etc/resolv.conf "$new_root/etc/resolv.conf"
# The new root reaches the mirror as this machine's apt does: where this
# machine accepts index files past their Valid-Until date (a mirror serving a
# frozen snapshot of a suite), the new root is told the same; nothing else of
# this machine's apt configuration is carried over.
# (The dump is read whole before the match: grep -q leaving early would end
# apt-config with SIGPIPE, and pipefail would then take the match for none.)
host_apt_config=$(apt-config dump)
if grep -qiE '^Acquire::Check-Valid-Until "(false|no|off|0)";$' <<<"$host_apt_config"; then
  say "note: this machine's apt does not check Valid-Until dates; neither does the new root's"
  echo 'Acquire::Check-Valid-Until "false";' > "$new_root/etc/apt/apt.conf.d/50valid-until-as-host"
fi

head_rev="$(git -C "$root" rev-parse --short HEAD)"
[ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] \
  || say "warning: uncommitted changes are not part of the check; it checks the commit $head_rev"
say "cloning $head_rev into the new root"
git clone -q --no-hardlinks "$root" "$new_root/root/emberloom" >> "$log" 2>&1 \
  || fail "git clone failed (see $log)"
git -C "$new_root/root/emberloom" checkout -q "$(git -C "$root" rev-parse HEAD)"

mount --bind /proc "$new_root/proc"
mount --make-rslave "$new_root/proc"
mount --rbind /sys "$new_root/sys"
mount --make-rslave "$new_root/sys"
mount --rbind /dev "$new_root/dev"
mount --make-rslave "$new_root/dev"

# A fresh machine's environment, not this session's.
run_env=(env -i HOME=/root TERM=dumb LANG=C.UTF-8
         PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
[ -n "${EMB_FUZZ_SECONDS:-}" ] && run_env+=("EMB_FUZZ_SECONDS=$EMB_FUZZ_SECONDS")
# Where Node.js here trusts extra certificate authorities for its TLS
# connections (NODE_EXTRA_CA_CERTS, set in this machine's environment), the
# new root's npm gets the same, so that it reaches its registry as npm does
# here. The copy lies outside /etc/ssl/certs, which ca-certificates rewrites.
if [ -n "${NODE_EXTRA_CA_CERTS:-}" ] && [ -r "$NODE_EXTRA_CA_CERTS" ]; then
  say "note: Node.js here trusts the extra certificates of NODE_EXTRA_CA_CERTS; so does the new root's"
  cp "$NODE_EXTRA_CA_CERTS" "$new_root/etc/node-extra-ca-certs.pem"
  run_env+=("NODE_EXTRA_CA_CERTS=/etc/node-extra-ca-certs.pem")
fi
cpus=()
if [ -n "${EMB_CHECK_JOBS:-}" ]; then
  [[ "$EMB_CHECK_JOBS" =~ ^[1-9][0-9]*$ ]] || fail "EMB_CHECK_JOBS must be a number of CPUs"
  [ "$EMB_CHECK_JOBS" -le "$(nproc)" ] || fail "EMB_CHECK_JOBS is $EMB_CHECK_JOBS, but this machine has $(nproc) CPUs"
  cpus=(taskset -c "0-$((EMB_CHECK_JOBS - 1))")
fi
in_root() {
  "${cpus[@]}" chroot "$new_root" "${run_env[@]}" bash -c "cd /root/emberloom && $1"
}

finish() {
  local verdict="$1"
  echo
  echo "---- last lines of $log ----"
  tail -n "${2:-40}" "$log"
  echo "----"
  say "$verdict after $(elapsed)"
}

say "running scripts/deps.sh in the new root"
if ! in_root "bash scripts/deps.sh" >> "$log" 2>&1; then
  finish "FAIL: scripts/deps.sh failed"
  exit 1
fi

say "running scripts/test.sh in the new root (no network but loopback)"
if ! "${cpus[@]}" unshare --net bash -c 'ip link set lo up 2> /dev/null || true
    exec chroot "$0" "$@" bash -c "cd /root/emberloom && bash scripts/test.sh"' \
    "$new_root" "${run_env[@]}" >> "$log" 2>&1; then
  finish "FAIL: scripts/test.sh failed"
  exit 1
fi
say "scripts/test.sh passed after $(elapsed)"

say "running scripts/deps.sh a second time"
t0=$(date +%s.%N)
second="$(in_root "bash scripts/deps.sh" 2>&1)" || { echo "$second"; fail "the second run of deps.sh failed"; }
t1=$(date +%s.%N)
second_time="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')"
echo "second deps.sh run (${second_time}s): $second" >> "$log"
if [ "$second" != "deps: all present" ]; then
  finish "FAIL: the second run of deps.sh changed something or said more than that all is present: $second"
  exit 1
fi

if [ "$(apt_sources_digest)" != "$sources_before" ]; then
  finish "FAIL: the host's apt sources changed"
  exit 1
fi

grep -E "^fuzz: all targets clean|tests passed, [0-9]+ tests failed" "$log" | sed 's/^/fresh-machine: /'
finish "PASS: deps.sh, test.sh and a second deps.sh (${second_time}s, \"$second\") on a new Debian 12 root" 25
