#!/bin/sh
# Stands in for systemctl in the tests' copies of the guard: appends what it
# was asked, its arguments joined by "|", as one line of
# systemctl-requests.log in its current folder, and keeps the units that
# "enable --now" started in systemctl-active there, so that is-active
# answers as systemd would. It switches nothing.
IFS='|'
printf '%s\n' "$*" >> systemctl-requests.log
touch systemctl-active
case "$1" in
  is-active) grep -qx "$3" systemctl-active ;;
  enable) [ "$2" = --now ] && echo "$3" >> systemctl-active ;;
  disable|stop)
    unit=$2
    [ "$2" = --now ] && unit=$3
    grep -vx "$unit" systemctl-active > systemctl-active.new
    mv systemctl-active.new systemctl-active ;;
  *) echo "systemctl stand-in: not a request of web: $*" >&2; exit 1 ;;
esac
