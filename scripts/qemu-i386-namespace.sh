#!/usr/bin/env bash
# Runs a command where every 32-bit x86 program runs through qemu's user-mode
# emulator: in a user and mount namespace of its own, whose binfmt_misc hands
# each i386 ELF to qemu-i386. From kernel 6.7 on each user namespace has a
# binfmt_misc of its own, so nothing changes for the rest of the machine.
# Where the kernel runs 32-bit programs itself, the registration still comes
# first, so the command runs them through qemu all the same.
#
# Usage: qemu-i386-namespace.sh COMMAND [ARGUMENTS...]
#        qemu-i386-namespace.sh cannot-run
#          prints why this machine cannot do it and exits 0, or exits 1
#          printing nothing when it can.
# See docs/testing-notes.md: why qemu, and which one.
set -uo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
qemu=${DAYLIMIT_QEMU_I386:-/usr/bin/qemu-i386}
# qemu 7.2, Debian 12's own, ignores MAP_FIXED_NOREPLACE: Wine then retries
# its address space reservations for a minute or more in every process.
# 10.0 (bookworm-backports) is the one measured to start Wine in a second.
oldest_usable_qemu=10.0

# The i386 ELF header of an executable or a position-independent one, as
# qemu's own binfmt registration matches it. F: the kernel opens qemu at
# registration, so the registration works whatever the namespace sees later.
registration=':daylimit-qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$qemu"':F'

inside() {
  # Here in the namespace: its own binfmt_misc, with only qemu-i386 in it.
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || return 1
  printf '%s' "$registration" >/proc/sys/fs/binfmt_misc/register || return 1
  # chattr +i needs a capability of the machine's first namespace, which no
  # one has in here: the namespace's chattr asks the helper outside.
  mount --bind "$relay/chattr" /usr/bin/chattr || return 1
  exec "$@"
}

# The namespace's chattr: it leaves its arguments in the relay's folder and
# waits for the helper outside to run the real one.
chattr_stand_in() {
  printf '%s\n' '#!/usr/bin/env bash' \
    "request=$1/\$\$.\$RANDOM" \
    'printf "%s\0" "$@" >"$request.writing" && mv "$request.writing" "$request.request"' \
    'while [ ! -e "$request.done" ]; do sleep 0.05; done' \
    'cat "$request.said" >&2' \
    'code=$(cat "$request.done")' \
    'rm -f "$request".*' \
    'exit "$code"'
}

# Whether arguments are [-R] +i|-i PATH... with absolute paths.
chattr_asked_for() {
  [ "${1:-}" = -R ] && shift
  case ${1:-} in +i | -i) shift ;; *) return 1 ;; esac
  [ $# -gt 0 ] || return 1
  local path
  for path; do
    case $path in /*) ;; *) return 1 ;; esac
  done
}

# The helper outside: runs chattr [-R] +i|-i PATH... for the namespace's
# requests, and nothing else, until the namespace's command has ended.
relay_chattr() {
  local relay=$1 request arguments job
  while :; do
    for request in "$relay"/*.request; do
      [ -e "$request" ] || continue
      mapfile -d '' arguments <"$request"
      job=${request%.request}
      if chattr_asked_for "${arguments[@]}"; then
        /usr/bin/chattr "${arguments[@]}" >"$job.said" 2>&1
        echo $? >"$job.writing"
      else
        echo "chattr in the qemu namespace: only chattr [-R] +i|-i PATH... is passed on" >"$job.said"
        echo 1 >"$job.writing"
      fi
      rm -f "$request"
      mv "$job.writing" "$job.done"
    done
    [ -e "$relay/ended" ] && return
    sleep 0.05
  done
}

in_namespace() {
  local relay helper code
  relay=$(mktemp -d /tmp/daylimit-qemu-namespace.XXXXXX)
  chattr_stand_in "$relay" >"$relay/chattr"
  chmod 755 "$relay" "$relay/chattr"
  relay_chattr "$relay" &
  helper=$!
  unshare --user --map-root-user --mount --fork \
    env DAYLIMIT_QEMU_NAMESPACE_RELAY="$relay" bash "$scripts/qemu-i386-namespace.sh" "$@"
  code=$?
  touch "$relay/ended"
  wait "$helper"
  rm -rf "$relay"
  return "$code"
}

cannot_run() {
  if [ ! -x "$qemu" ]; then
    echo "no $qemu (scripts/setup.sh installs qemu-user from bookworm-backports)"
    return
  fi
  local version
  version=$("$qemu" --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9.]*\).*/\1/p')
  if [ "$(printf '%s\n' "$oldest_usable_qemu" "$version" | sort -V | head -n1)" != "$oldest_usable_qemu" ]; then
    echo "qemu-i386 ${version:-of no known version} starts each 32-bit Wine process in a minute or more" \
      "(scripts/setup.sh installs 10.0 from bookworm-backports)"
    return
  fi
  local refused
  if ! refused=$(unshare --user --map-root-user --mount true 2>&1); then
    echo "no user namespaces here: $refused"
    return
  fi
  local kernel
  kernel=$(uname -r)
  if [ "$(printf '%s\n' 6.7 "${kernel%%-*}" | sort -V | head -n1)" != 6.7 ]; then
    echo "kernel $kernel gives a user namespace no binfmt_misc of its own (6.7 and later do)"
    return
  fi
  if ! refused=$(in_namespace bash "$scripts/kernel-runs-32-bit.sh" 2>&1); then
    echo "an i386 program does not run through qemu-i386 in a namespace of its own${refused:+: $refused}"
    return
  fi
  return 1
}

if [ -n "${DAYLIMIT_QEMU_NAMESPACE_RELAY:-}" ]; then
  relay=$DAYLIMIT_QEMU_NAMESPACE_RELAY
  unset DAYLIMIT_QEMU_NAMESPACE_RELAY
  inside "$@"
  exit 1
fi
if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGUMENTS...] | cannot-run" >&2
  exit 2
fi
if [ "$*" = cannot-run ]; then
  cannot_run
  exit $?
fi
in_namespace "$@"
