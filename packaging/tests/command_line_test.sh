#!/bin/sh
# --help and --version of every program answer on standard output with
# status 0 and need no display; the viewer without a display says so in one
# line; unknown options fail.
#   command_line_test.sh BIN_DIR
set -u
bin=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0

# expect STATUS STDOUT_PATTERN STDERR_PATTERN PROGRAM ARGS...: runs the
# program with no display and no platform chosen; an empty pattern means
# that stream must stay empty.
expect() {
    status=$1 stdout_pattern=$2 stderr_pattern=$3
    shift 3
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$out" "$@" >"$out/stdout" 2>"$out/stderr"
    got=$?
    problem=""
    [ "$got" = "$status" ] || problem="exit status $got, wanted $status"
    for stream in stdout stderr; do
        if [ "$stream" = stdout ]; then pattern=$stdout_pattern; else pattern=$stderr_pattern; fi
        if [ -z "$pattern" ]; then
            [ -s "$out/$stream" ] && problem="$problem; $stream not empty"
        else
            grep -Eq -- "$pattern" "$out/$stream" || problem="$problem; $stream lacks /$pattern/"
        fi
    done
    if [ -n "$problem" ]; then
        echo "FAIL: $*: ${problem#; }"
        sed 's/^/  stdout: /' "$out/stdout"
        sed 's/^/  stderr: /' "$out/stderr"
        failures=$((failures + 1))
    else
        echo "ok: $*"
    fi
}

version='^[a-z0-9]+ [0-9]+\.[0-9]+'
expect 0 '--open-all' '' "$bin/pelorin" --help
expect 0 'QT_QPA_PLATFORM' '' "$bin/pelorin" -h
expect 0 "$version" '' "$bin/pelorin" --version
expect 0 '--open-all' '' "$bin/pelorin" --open-all --help
expect 1 '' '^pelorin: needs a graphical session.*QT_QPA_PLATFORM=offscreen' "$bin/pelorin"
expect 1 '' '^pelorin: needs a graphical session' "$bin/pelorin" --open-all
expect 2 '' "unknown argument '--no-such-option'" "$bin/pelorin" -platform offscreen --no-such-option
# A display whose server is not there, and a platform Qt does not have.
expect 1 '' '^pelorin: cannot reach the graphical session \(could not connect to display :987\).*offscreen' \
    env DISPLAY=:987 "$bin/pelorin"
expect 1 '' '^pelorin: cannot reach the graphical session.*nosuch.*offscreen' env QT_QPA_PLATFORM=nosuch "$bin/pelorin"
expect 0 '--listen.*' '' "$bin/p2pserver" --help
expect 0 "$version" '' "$bin/p2pserver" --version
expect 2 '' 'p2pserver --help' "$bin/p2pserver" --no-such-option
expect 0 '--camera' '' "$bin/camsim" --help
expect 0 "$version" '' "$bin/camsim" --version
expect 2 '' "unknown option --no-such-option" "$bin/camsim" --no-such-option 1

# The viewer's refusals really are one line each.
for display in "" ":987"; do
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ${display:+DISPLAY=$display} "$bin/pelorin" 2>"$out/stderr"
    lines=$(wc -l <"$out/stderr")
    [ "$lines" -eq 1 ] || { echo "FAIL: message with DISPLAY='$display' has $lines lines"; failures=$((failures + 1)); }
done

[ "$failures" -eq 0 ]
