# Shared by the end-to-end scripts: an X server of their own, and a user who answers the
# program's windows with key presses. Source it; it needs xdotool and Xvfb.

# Starts Xvfb on a free display and exports DISPLAY; it ends with the script.
start_xvfb() {
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    local number
    read -r number <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$number"
}

stop_xvfb() {
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
    return 0
}

# The program's visible windows: all carry the title "Veltrane Support". The progress window is
# 588 pixels wide; the message boxes are not. (Under Wine a box's X window can be taller than
# the box, so the height tells nothing.)
program_windows() {
    local kind=$1 id width
    for id in $(xdotool search --onlyvisible --name '^Veltrane Support$' 2>/dev/null); do
        width=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | sed -n 's/^WIDTH=//p')
        [ -n "$width" ] || continue
        if [ "$kind" = progress ] && [ "$width" -eq 588 ]; then echo "$id"; fi
        if [ "$kind" = box ] && [ "$width" -ne 588 ]; then echo "$id"; fi
    done
}

# wait_for <box|progress|no-box> <seconds>
wait_for() {
    local what=$1 seconds=$2 i
    for ((i = 0; i < seconds * 10; i++)); do
        case $what in
            box) [ -n "$(program_windows box)" ] && return 0 ;;
            progress) [ -n "$(program_windows progress)" ] && return 0 ;;
            no-box) [ -z "$(program_windows box)" ] && return 0 ;;
        esac
        if [ -n "${PROGRAM_PID:-}" ] && ! kill -0 "$PROGRAM_PID" 2>/dev/null; then
            return 1
        fi
        sleep 0.1
    done
    return 1
}

# Presses a key in the message box that is showing.
answer_box() {
    local key=$1 id
    id=$(program_windows box | head -n 1)
    [ -n "$id" ] || return 1
    sleep 0.5
    xdotool windowfocus "$id" 2>/dev/null
    sleep 0.2
    xdotool key "$key"
}

# Waits for the program to end and prints its exit code.
wait_program() {
    local seconds=$1 i
    for ((i = 0; i < seconds * 10; i++)); do
        if ! kill -0 "$PROGRAM_PID" 2>/dev/null; then
            wait "$PROGRAM_PID"
            return $?
        fi
        sleep 0.1
    done
    kill "$PROGRAM_PID" 2>/dev/null
    echo "FAIL: the program did not end" >&2
    return 124
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
