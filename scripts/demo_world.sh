# Run by scripts/demo inside the demo's namespace (IOT_ROOT is the sandbox root): the broker,
# the NTP server, the simulated world, the firmware server (--firmware), the box and the live
# view. Every job runs in a process group of its own, so stopping one stops its whole
# pipeline, and the demo stops them all when it ends: nothing it started outlives it.
set -u
set -m
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
root="$IOT_ROOT"
build="$DEMO_BUILD"
demo="$root/.demo"
echo $$ > "$demo/pid"
pids=()
stop() {
    trap - EXIT INT TERM HUP
    for p in "${pids[@]}"; do kill -TERM -- "-$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -f "$demo/pid"
}
trap stop EXIT
trap "exit 0" INT TERM HUP

# One time-stamped line per event: "08:42:15.016 box: starting ...".
stamp() {
    local tag="$1" line
    while IFS= read -r line; do
        local t="${EPOCHREALTIME}"
        printf "%(%H:%M:%S)T.%s %s: %s\n" "${t%.*}" "$(printf %.3s "${t#*.}")" "$tag" "$line"
    done
}
capped() { bash "$here/scripts/capped-log" "$@"; }
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
# Follows a log from the offset it had when the demo started: a kept log is not shown again.
follow() { tail -c "+$(( $2 + 1 ))" -F "$1" 2>/dev/null; }

for log in box launcher mosquitto iot-sim chrony firmware; do
    touch "$demo/$log.log"
    declare "start_${log//-/_}=$(size_of "$demo/$log.log")"
done

cat > "$demo/mosquitto.conf" <<CONF
per_listener_settings false
allow_anonymous true
listener 1883 127.0.0.1
listener 1884 127.0.0.1
persistence false
set_tcp_nodelay true
user root
log_timestamp false
log_type error
log_type warning
log_type notice
log_dest stdout
CONF
( stdbuf -oL mosquitto -c "$demo/mosquitto.conf" 2>&1 | capped "$demo/mosquitto.log" ) & pids+=($!)

cat > "$demo/chrony.conf" <<CONF
local stratum 1
allow 127.0.0.1
port 123
cmdport 0
bindaddress 127.0.0.1
driftfile $demo/chrony.drift
pidfile $demo/chronyd.pid
CONF
( /usr/sbin/chronyd -x -d -u root -f "$demo/chrony.conf" 2>&1 | capped "$demo/chrony.log" ) & pids+=($!)
# The box asks its first time server by name; in the sandbox that name is the local chrony.
mkdir -p "$root/etc"
grep -q "ntp.aliyun.com" "$root/etc/hosts" 2>/dev/null || echo "127.0.0.1 ntp.aliyun.com" >> "$root/etc/hosts"

( "$build/sim/iot-sim" --root "$root" 2>&1 | capped "$demo/iot-sim.log" ) & pids+=($!)
for _ in $(seq 100); do [ -S "$root/.sim/control.sock" ] && break; sleep 0.05; done
if ! "$build/sim/iot-sim" --root "$root" --control "world peers" >/dev/null 2>&1; then
    echo "demo: the simulated world did not start:"; tail -c "+$(( start_iot_sim + 1 ))" "$demo/iot-sim.log"; exit 1
fi

if [ -n "$DEMO_DRIVE" ]; then
    "$build/sim/iot-sim" --root "$root" --control "gnss replay $DEMO_DRIVE" >/dev/null ||
        echo "demo: cannot replay $DEMO_DRIVE"
fi
# Dashboard: every record and answer into the database the dashboard reads.
( "$build/tools/ingest/iot-ingest" --db "$demo/telemetry.db" 2>&1 | capped "$demo/ingest.log" ) & pids+=($!)
firmware_line=""
if [ -n "$DEMO_FIRMWARE" ]; then
    ( python3 -m http.server 8080 --bind 127.0.0.1 --directory "$DEMO_FIRMWARE" 2>&1 | capped "$demo/firmware.log" ) & pids+=($!)
    firmware_line="      firmware: $DEMO_FIRMWARE at http://127.0.0.1:8080/   log: $demo/firmware.log"
fi

if [ "$DEMO_CONSOLE" = 1 ]; then
    where="the box's console: on the screen and in $demo/box.log (with the launcher's lines)"
else
    where="the box's console: $demo/box.log   launcher: $demo/launcher.log"
fi
cat <<TEXT
demo: sandbox $root
      $where
      broker log: $demo/mosquitto.log   world: $demo/iot-sim.log
demo: dashboard $DEMO_WEB (records in $demo/telemetry.db)
${firmware_line:+$firmware_line
}demo: from another terminal
        scripts/cloud lock                      # send a cloud command, see the answer
        scripts/cloud --help                    # every console command
        scripts/sim bike set motor.speed 250    # act as the bike (scripts/sim world peers)
        scripts/sim gnss route 22.54 114.06 18 90   # a scripted ride, a fix (docs/gnss.md)
        scripts/sim app lock                    # act as the phone app (scripts/sim app help)
        scripts/sim factory run                 # the factory test's pass/fail table (after a fix)
demo: the first telemetry record comes about 25 s after the start; Ctrl-C stops the demo
TEXT

if [ "$DEMO_CONSOLE" = 1 ]; then
    ( "$build/launcher/iot-launcher" 2>&1 | tee >(capped "$demo/box.log") ) & pids+=($!)
else
    ( "$build/tools/cloud/iot-cloud" --answers --fresh --width 60 watch 2>&1 | stamp cloud ) & pids+=($!)
    ( follow "$demo/launcher.log" "$start_launcher" | sed -u "s/^iot-launcher\[[0-9]*\]: //" | stamp box ) & pids+=($!)
    ( follow "$demo/mosquitto.log" "$start_mosquitto" | grep --line-buffered -E "New client connected|disconnected|closed its connection" \
        | grep --line-buffered -v "iot-cloud-" | stamp broker ) & pids+=($!)
    ( follow "$demo/iot-sim.log" "$start_iot_sim" | grep --line-buffered " sim: " ) & pids+=($!)
    ( "$build/launcher/iot-launcher" --log "$demo/launcher.log" 2>&1 | capped "$demo/box.log" ) & pids+=($!)
fi
wait "${pids[-1]}"
