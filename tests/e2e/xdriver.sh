# Shared by the end-to-end scripts: an X server of their own, and a user who answers the
# program's windows with key presses. Source it; it needs xdotool and Xvfb.

# Starts Xvfb on a free display and exports DISPLAY; it ends with the script.
start_xvfb() {
    local fifo number
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    # -noreset: by default the server starts over whenever its last client leaves, and refuses
    # the program that connects in that moment (an xdotool look may have just left).
    Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    read -r number <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$number"
}

stop_xvfb() {
    # Waited for, so that its display number is free only once its socket is gone.
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
    fi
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

# Presses a key in the message box that is showing. Without a window manager a press can reach
# the box before it has the focus and be lost: while that box stays, it is pressed again. False
# when it stays all the same.
answer_box() {
    local key=$1 id try i
    id=$(program_windows box | head -n 1)
    [ -n "$id" ] || return 1
    sleep 0.5
    for try in 1 2 3; do
        xdotool windowfocus "$id" 2>/dev/null
        sleep 0.2
        xdotool key "$key"
        for ((i = 0; i < 30; i++)); do
            program_windows box | grep -qx "$id" || return 0
            sleep 0.1
        done
    done
    return 1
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
    # What the program said, if it said anything.
    [ -s "${work:-}/output.txt" ] && sed 's/^/program: /' "$work/output.txt" >&2
    exit 1
}
