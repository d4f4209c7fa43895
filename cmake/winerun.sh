#!/bin/sh
# winerun.sh PREFIX PROGRAM [ARGS...]: runs a Windows program under Wine with
# the prefix PREFIX, which is made on first use. CTest uses this as the
# emulator for the .exe tests; nothing here needs a display or a terminal.
set -e
prefix=$1
shift
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko: their install prompts would wait for somebody.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Wine names Linux files in the locale's character set; in the C locale it
# cannot make a file whose name has a byte of 0x80 or above.
export LC_ALL=C.UTF-8

if [ ! -f "$prefix/.ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    # Tests start in parallel; the first one makes the prefix, the others wait.
    (
        flock 9
        if [ ! -f "$prefix/.ready" ]; then
            wineboot -i </dev/null >/dev/null 2>&1
            wineserver -w
            touch "$prefix/.ready"
        fi
    ) 9>"$prefix.lock"
fi

# Wine's server and its background programs (services.exe and the like) keep
# the output of the program that started them open until they end, seconds
# after the last program, and CTest would wait for them. A first program with
# no output starts them; when they run already it takes a fraction of a second.
wine cmd /c exit </dev/null >/dev/null 2>&1
exec wine "$@"
