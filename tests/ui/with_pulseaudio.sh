#!/usr/bin/env bash
# Runs a command beside a PulseAudio server of its own, started for it and
# stopped after it, all in a temporary folder that goes with it:
#
#   with_pulseaudio.sh NAME:FORMAT:RATE... -- COMMAND [ARGS...]
#
# Each NAME:FORMAT:RATE is a mono pipe sink (the first is the default) whose
# every sample goes to NAME.raw in the folder $BELVIK_PULSE_DIR; the server's
# process is $BELVIK_PULSE_PID, its socket in $PULSE_SERVER. The server loads
# nothing but its socket and these sinks. As root (the tests' machines) it
# warns that it is not meant to run so, and runs.
set -u
sinks=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    sinks+=("$1")
    shift
done
[ $# -gt 1 ] && [ ${#sinks[@]} -gt 0 ] || { echo "usage: $0 NAME:FORMAT:RATE... -- COMMAND [ARGS...]" >&2; exit 2; }
shift

d=$(mktemp -d)
server=
readers=()
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    for reader in "${readers[@]}"; do kill "$reader" 2>/dev/null; done
    rm -rf "$d"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$d/run" "$d/home" "$d/config"
chmod 700 "$d/run"
export HOME="$d/home" XDG_RUNTIME_DIR="$d/run" PULSE_RUNTIME_PATH="$d/run/pulse" XDG_CONFIG_HOME="$d/config"
export PULSE_SERVER="unix:$d/native" PULSE_CLIENTCONFIG="$d/client.conf"
echo "autospawn = no" > "$d/client.conf"

{
    echo "load-module module-native-protocol-unix socket=$d/native auth-anonymous=1"
    for sink in "${sinks[@]}"; do
        IFS=: read -r name format rate <<< "$sink"
        mkfifo "$d/$name.fifo"
        cat "$d/$name.fifo" > "$d/$name.raw" &
        readers+=($!)
        echo "load-module module-pipe-sink sink_name=$name file=$d/$name.fifo format=$format rate=$rate channels=1" \
             "use_system_clock_for_timing=yes sink_properties=device.description=$name"
    done
    echo "set-default-sink ${sinks[0]%%:*}"
} > "$d/server.pa"

pulseaudio -n -F "$d/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no --high-priority=no \
    --realtime=no --log-target=stderr 2> "$d/server.log" &
server=$!
answered=
for _ in $(seq 1 100); do
    if timeout 2 pactl info > /dev/null 2>&1; then answered=1; break; fi
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$answered" ]; then
    echo "PulseAudio did not start:" >&2
    cat "$d/server.log" >&2
    exit 1
fi

export BELVIK_PULSE_DIR="$d" BELVIK_PULSE_PID="$server"
"$@"
rc=$?
[ $rc -ne 0 ] && { echo "--- PulseAudio's log:" >&2; tail -n 40 "$d/server.log" >&2; }
exit $rc
