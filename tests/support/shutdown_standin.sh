#!/bin/sh
# Stands in for the shutdown tool: writes down what it was asked, one
# argument a line, in shutdown-request.txt of its current folder. It shuts
# nothing down.
printf '%s\n' "$@" > shutdown-request.txt.part && mv shutdown-request.txt.part shutdown-request.txt
