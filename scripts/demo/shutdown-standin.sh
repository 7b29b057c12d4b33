#!/bin/sh
# The demo's shutdown tool: shows what daylimit asked for and does nothing
# else. It never shuts anything down.
printf '%s\n' "$@" > shutdown-request.txt
printf '\n*** daylimit asked to shut down: shutdown'
printf ' %s' "$@"
printf '\n*** (demo stand-in: nothing is shut down)\n'
