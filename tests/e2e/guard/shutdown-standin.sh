#!/bin/sh
# Stands in for the shutdown tool the guard starts: appends what it was
# asked, its arguments joined by "|", as one line of shutdown-requests.log
# in its current folder. It shuts nothing down.
IFS='|'
printf '%s\n' "$*" >> shutdown-requests.log
