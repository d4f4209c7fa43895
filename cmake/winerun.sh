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
# cannot make a file whose name has a byte of 0x80 or above. Wine takes the
# ANSI code page of the programs it starts from the locale too, and a program
# cannot change it for the programs it starts: WINERUN_LOCALE (ja_JP.UTF-8
# gives 932) chooses another for a whole test program. The machine need not
# have that locale: it is made beside the prefix, from the locales package's
# sources, on first use.
locale=${WINERUN_LOCALE:-C.UTF-8}
if [ "$locale" != C.UTF-8 ]; then
    made="$prefix.locales"
    mkdir -p "$made"
    (
        flock 9
        [ -f "$made/$locale/LC_CTYPE" ] || localedef -i "${locale%%.*}" -f "${locale#*.}" "$made/$locale" >/dev/null 2>&1 ||
            [ -f "$made/$locale/LC_CTYPE" ]
    ) 9>"$made.lock"
    export LOCPATH="$made"
fi
export LC_ALL="$locale"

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
