# The node-kill scenario, sourced by `scripts/fleet N --cluster --then` once every box is
# connected (fleet_lib.sh and fleet_cluster.sh functions at hand):
#   1. the features the box uses work through HAProxy on the cluster: MQTT 3.1.1, QoS 1
#      publish and subscribe on the box's topic names (the telemetry topic's final slash, the
#      response topic's leading one), a will, keep-alive;
#   2. one RabbitMQ node is killed as a crash would; every box whose session was on it is
#      back within its redial schedule;
#   3. a command to every box is answered afterwards.
# Prints "node-kill: ..." lines; returns 0 when every step holds.
set +e
nk_fail=0
nk_say() { echo "node-kill: $*"; }
nk_bad() { echo "node-kill: FAIL: $*"; nk_fail=1; }
sub311() { mosquitto_sub -V mqttv311 -h 127.0.0.1 -p "$broker_port" "$@"; }
pub311() { mosquitto_pub -V mqttv311 -h 127.0.0.1 -p "$broker_port" "$@"; }

# 1. What the box uses. A subscriber waits for one message; the publisher repeats until it
# has come (the subscription may not be in place yet when the first one goes out). A loaded
# cluster may still refuse a client just after the boxes connected: three tries, 30 s each.
deliver() {  # TOPIC FILTER PAYLOAD OUT [subscriber options]: true when PAYLOAD arrived
    local topic="$1" filter="$2" payload="$3" out="$4" probe
    shift 4
    sub311 -i "nk-sub-$RANDOM" -q 1 -C 1 -W 30 -t "$filter" "$@" > "$out" 2>&1 &
    probe=$!
    while kill -0 "$probe" 2>/dev/null; do
        pub311 -i nk-pub -q 1 -t "$topic" -m "$payload" 2>/dev/null
        sleep 0.2
    done
    wait "$probe"
    [ "$(head -1 "$out")" = "$payload" ]
}
box0=866000000000000
for pair in "cv/ebike/devices/$box0/common/data/ cv/ebike/devices/+/common/data/" \
            "/iotresp/$box0 /iotresp/$box0" \
            "cv/ebike/devices/$box0/cmd/response/42 cv/ebike/devices/$box0/cmd/response/+" \
            "cv/ebike/devices/$box0/cmd/request/42 cv/ebike/devices/$box0/cmd/request/+"; do
    set -- $pair
    delivered=0
    for _ in 1 2 3; do
        if deliver "$1" "$2" 0102 "$hub/nk_probe.txt"; then delivered=1; break; fi
    done
    if [ "$delivered" = 1 ]; then nk_say "MQTT 3.1.1, QoS 1: $1 delivered to $2"
    else nk_bad "QoS 1 publish on $1 not delivered to $2: $(cat "$hub/nk_probe.txt")"; fi
done
will_topic="cv/ebike/devices/$box0/will"
# Both clients connect again when the loaded cluster refused them ("server unavailable"): a
# refused client ends at once, so one that is gone before its test began was refused.
# The will's client is started directly, not through sub311 (a function in the background is a
# subshell, and the kill below must reach the client itself).
start_willer() {
    mosquitto_sub -V mqttv311 -h 127.0.0.1 -p "$broker_port" -i nk-will -k 5 -q 1 -t nk/none --will-topic "$will_topic" --will-payload gone --will-qos 1 > /dev/null 2>&1 &
    willer=$!
}
start_watch() {
    sub311 -i nk-will-watch -q 1 -t "$will_topic" > "$hub/nk_will.txt" 2>&1 &
    watch=$!
}
start_willer
start_watch
# The watcher takes "ready" first (so it is subscribed), then the will.
for _ in $(seq 300); do
    grep -qx ready "$hub/nk_will.txt" && break
    kill -0 "$watch" 2>/dev/null || { sleep 1; start_watch; }
    pub311 -i nk-pub -q 1 -t "$will_topic" -m ready 2>/dev/null
    sleep 0.2
done
for _ in 1 2 3 4 5; do
    sleep 1
    kill -0 "$willer" 2>/dev/null && break
    start_willer
done
sleep 11  # more than two keep-alive intervals of the will's client
if kill -0 "$willer" 2>/dev/null; then nk_say "keep-alive 5 s: a client that pings stays connected over 11 s"
else nk_bad "a client with keep-alive 5 s did not stay connected"; fi
kill -KILL "$willer" 2>/dev/null
for _ in $(seq 300); do
    grep -qx gone "$hub/nk_will.txt" && break
    sleep 0.2
done
kill "$watch" 2>/dev/null
wait "$watch" 2>/dev/null
if grep -qx gone "$hub/nk_will.txt"; then nk_say "will: delivered when its client died"
else nk_bad "the will was not delivered within 60 s: $(tr '\n' ' ' < "$hub/nk_will.txt")"; fi

# 2. Kill one node; which boxes were on it is what the boxes themselves see (a lost session).
declare -A mark
for k in $(seq 1 "$n"); do mark[$k]=$(stat -c %s "$(box_root "$k")/.fleet/console.log"); done
victim=1
nk_say "killing RabbitMQ node $victim (SIGKILL)"
kill_rmq_node "$victim"
killed_at=$(date +%s)
# A box redials within a second of the loss (2 s pause, 3 s connect time-out); a redial
# that fails is retried the same way; 21 failing passes make one more. 45 s covers that twice.
deadline=$((killed_at + 45))
lost=() back=()
box_state() {  # after the mark: "lost", "back" (lost and subscribed since), or "kept"
    tail -c +$(( ${mark[$1]} + 1 )) "$(box_root "$1")/.fleet/console.log" |
        awk '/MQTT_Connect_Lost/ { lost = 1; back = 0 } lost && /onSubscribe_Success/ { back = 1 }
             END { print lost ? (back ? "back" : "lost") : "kept" }'
}
sleep 2
while :; do
    waiting=0
    for k in $(seq 1 "$n"); do [ "$(box_state "$k")" = lost ] && waiting=$((waiting + 1)); done
    [ "$waiting" -eq 0 ] && break
    [ "$(date +%s)" -ge "$deadline" ] && break
    sleep 0.5
done
for k in $(seq 1 "$n"); do
    case "$(box_state "$k")" in
        back) back+=("$k") ;;
        lost) lost+=("$k") ;;
    esac
done
nk_say "${#back[@]} boxes lost their session and came back within $(( $(date +%s) - killed_at )) s; ${#lost[@]} did not"
[ "${#back[@]}" -gt 0 ] || [ "${#lost[@]}" -gt 0 ] || nk_bad "no box was on the killed node"
[ "${#lost[@]}" -eq 0 ] || nk_bad "boxes not back within 45 s: ${lost[*]}"

# 3. Every box answers a command. The console's own connection may be refused while the
# loaded cluster settles after the kill ("server unavailable"): it tries again, three times.
answered=0
for k in $(seq 1 "$n"); do
    imei=$(sed -n 's/^imei=//p' "$(box_root "$k")/.sim/modem/state.ini")
    ok=0
    for _ in 1 2 3; do
        if "$build/tools/cloud/iot-cloud" --timeout 10 --imei "$imei" lock > "$hub/nk_cmd.txt" 2>&1 &&
            grep -q 'lock -> 1' "$hub/nk_cmd.txt"; then
            ok=1
            break
        fi
        grep -q 'cannot connect' "$hub/nk_cmd.txt" || break
        sleep 2
    done
    if [ "$ok" = 1 ]; then
        answered=$((answered + 1))
    else
        nk_bad "box $k ($imei) did not answer: $(tr '\n' ' ' < "$hub/nk_cmd.txt")"
    fi
done
nk_say "$answered of $n boxes answered a command after the kill"
[ "$nk_fail" -eq 0 ] && nk_say "PASS" || nk_say "FAILED"
return "$nk_fail"
