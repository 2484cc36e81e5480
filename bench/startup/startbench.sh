#!/bin/bash
# Start-up benchmark: milliseconds from starting the program to its sign-in panel on
# screen, against a bare Qt window of the same size (tamvik-barewindow), in one run, under
# Xvfb with the openbox window manager. Each round starts, in this order: the bare window;
# the program with a fresh home folder; the program with a kept home folder; and the
# program again with that home folder right after the previous run ended ("back to
# back"). Every run ends as a user ends it (Alt+F4), and the next waits for its process.
#
#   bench/startup/startbench.sh [build folder] [rounds]
#
# Needs Xvfb, openbox and xdotool. The program is run from a copy with a name of its own,
# since closing it ends every process of its executable's name.
set -u
build=$(cd "${1:-build}" && pwd)
rounds=${2:-10}
work=$(mktemp -d)
# A display of our own: a free number whose server stays up (another one's server would
# run other people's windows and input).
for n in $(seq 300 999); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    sleep 1
    if kill -0 "$xvfb" 2>/dev/null; then
        export DISPLAY=":$n"
        break
    fi
done
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
cleanup() {
    kill "$wm" "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

cp "$build/app/tamvik" "$work/tamvik-startbench"
program="$work/tamvik-startbench"
bare="$build/bench/startup/tamvik-barewindow"
panel='^Tamvik Labs I E-Learning & Hardware Troubleshooting \+ Schematic$'
yardstick='^Tamvik bare window$'

now() { date +%s%N; }

# run BINARY HOME TITLE: prints the milliseconds until a visible window has exactly TITLE.
run() {
    local binary=$1 home=$2 title=$3 start window pid ms
    mkdir -p "$home"
    start=$(now)
    (cd "$home" && HOME="$home" XDG_CACHE_HOME= XDG_DATA_HOME= XDG_CONFIG_HOME= exec "$binary" >/dev/null 2>&1) &
    pid=$!
    window=
    while [ -z "$window" ]; do
        window=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -1)
        [ -n "$window" ] && break
        if ! kill -0 "$pid" 2>/dev/null || [ $(( ($(now) - start) / 1000000 )) -gt 30000 ]; then
            echo "no window: $binary in $home" >&2
            break
        fi
        sleep 0.005
    done
    ms=$(( ($(now) - start) / 1000000 ))
    [ -n "$window" ] || ms=none  # ended before showing a window: left out of the figures
    sleep 0.5
    if [ -n "$window" ]; then
        xdotool windowactivate --sync "$window" key --window "$window" alt+F4 >/dev/null 2>&1
    fi
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    echo "$ms"
}

declare -a B F S R
for r in $(seq "$rounds"); do
    B+=("$(run "$bare" "$work/bare$r" "$yardstick")")
    F+=("$(run "$program" "$work/fresh$r" "$panel")")
    S+=("$(run "$program" "$work/kept" "$panel")")
    R+=("$(run "$program" "$work/kept" "$panel")")
    echo "round $r: bare ${B[-1]} ms, fresh home ${F[-1]} ms, kept home ${S[-1]} ms, back to back ${R[-1]} ms"
done

numbers() { printf '%s\n' "$@" | grep -E '^[0-9]+$'; }
median() { numbers "$@" | sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2))}'; }
maximum() { numbers "$@" | sort -n | tail -1; }
failed() { printf '%s\n' "$@" | grep -c none; }
echo
printf '%-34s %8s %8s %8s\n' "start to window on screen" "median" "max" "no window"
line() { printf '%-34s %6s ms %6s ms %8s\n' "$1" "$(median "${@:2}")" "$(maximum "${@:2}")" "$(failed "${@:2}")"; }
line "bare Qt window 410 x 502" "${B[@]}"
line "sign-in panel, fresh home" "${F[@]}"
line "sign-in panel, kept home" "${S[@]}"
line "sign-in panel, back to back" "${R[@]}"
