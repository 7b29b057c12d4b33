#!/bin/sh
# Stands in for the shutdown tool the guard runs: appends what it was asked,
# its arguments joined by "|", to power-off-requests.txt in its current
# folder, then answers as told there: power-off-refusal.txt makes it say
# that text and fail, power-off-hang makes it never answer. It shuts
# nothing down.
IFS='|'
printf '%s\n' "$*" >> power-off-requests.txt
if [ -e power-off-hang ]; then exec sleep 60; fi
if [ -e power-off-refusal.txt ]; then cat power-off-refusal.txt >&2; exit 1; fi
echo "Shutdown scheduled, use 'shutdown -c' to cancel."
