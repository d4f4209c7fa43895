#!/bin/sh
# consolerun.sh PREFIX PROGRAM: runs a Windows test program under Wine (through
# winerun.sh) with a real console. Wine gives a program a console only when
# it starts on a terminal, so script(1) makes one. What the program prints
# goes to a file and is shown afterwards as plain text, not as the screen
# updates of the terminal; the exit status is the program's.
set -e
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CONSOLERUN_RUNNER="$(dirname "$0")/winerun.sh" CONSOLERUN_PREFIX="$1" CONSOLERUN_PROGRAM="$2" CONSOLERUN_WORK="$work"
SHELL=/bin/sh script -qec '"$CONSOLERUN_RUNNER" "$CONSOLERUN_PREFIX" "$CONSOLERUN_PROGRAM" >"$CONSOLERUN_WORK/out" 2>&1; echo $? >"$CONSOLERUN_WORK/status"' /dev/null </dev/null >/dev/null
cat "$work/out"
exit "$(cat "$work/status")"
