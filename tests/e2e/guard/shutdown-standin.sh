#!/bin/sh
# Stands in for the shutdown tool the guard starts: appends what it was
# asked, its arguments joined by "|", as one line of shutdown-requests.log
# in its current folder. It shuts nothing down. First it writes when it was
# asked, as the guard's clock (CLOCK_MONOTONIC) and the UTC seconds, one line
# of shutdown-requests.times, so a test bounds the request by this moment and
# not by when its poll saw the line.
python3 -c 'import time; print(time.clock_gettime(time.CLOCK_MONOTONIC), time.time())' >> shutdown-requests.times
IFS='|'
printf '%s\n' "$*" >> shutdown-requests.log
