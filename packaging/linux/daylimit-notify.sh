# daylimit: a text log-in (a console or ssh, no desktop) gets the guard's
# warnings on its terminal. The program ends when the terminal hangs up.
if [ -z "${DISPLAY}${WAYLAND_DISPLAY}" ] && [ -t 1 ] && [ -x @DAYLIMIT_INSTALLED_NOTIFIER@ ]; then
  (@DAYLIMIT_INSTALLED_NOTIFIER@ --terminal >/dev/null 2>&1 &)
fi
