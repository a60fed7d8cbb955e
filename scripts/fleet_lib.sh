# Sourced by scripts/fleet inside the fleet's namespace (and by the fleet benchmark and test):
# the hub, its services, the boxes, the summary. Expects dir, hub, n, cluster, spread, build
# and here to be set and the array pids to exist.
hub_ip=10.77.0.1
broker_port=1883
fw_port=8080

# Box K's address on the hub's /16: 10.77.1.1 ... 10.77.8.250.
box_ip() { echo "10.77.$(( ($1 - 1) / 250 + 1 )).$(( ($1 - 1) % 250 + 1 ))"; }
box_root() { echo "$dir/b/$1"; }

# Starts "$@" in a session of its own (a Ctrl-C on the terminal reaches only the fleet's
# script, which stops everything in order) and records its pid.
spawn() { setsid "$@" & pids+=($!); }

hub_up() {
    ip link set lo up
    # A bridge otherwise takes the lowest MAC address among its ports, which changes as boxes
    # join; every box's ARP entry for the hub would go stale.
    ip link add br0 address 02:00:0a:4d:00:01 type bridge
    ip addr add "$hub_ip/16" dev br0
    ip link set br0 up
}

broker_name() { [ "$cluster" -eq 1 ] && echo "RabbitMQ cluster of 3 behind HAProxy" || echo "mosquitto"; }

start_mosquitto() {
    cat > "$hub/mosquitto.conf" <<CONF
per_listener_settings false
allow_anonymous true
listener $broker_port
persistence false
set_tcp_nodelay true
user root
log_timestamp true
log_timestamp_format %s
log_type error
log_type warning
log_type notice
log_dest file $hub/broker.log
CONF
    : > "$hub/broker.log"
    spawn mosquitto -c "$hub/mosquitto.conf" 2>>"$hub/broker.err"
    broker_pid=${pids[-1]}
}

start_broker() {
    if [ "$cluster" -eq 1 ]; then
        source "$here/scripts/fleet_cluster.sh"
        start_cluster
    else
        start_mosquitto
    fi
    wait_port "$broker_port" 60 || { echo "fleet: the broker does not listen on $broker_port" >&2; return 1; }
    # Every telemetry record, time-stamped, for the records per box and the records/s peak.
    spawn mosquitto_sub -h 127.0.0.1 -p "$broker_port" -i fleet-records -q 1 -t 'cv/ebike/devices/+/common/data/' \
        -F '%U %t' > "$hub/records.log" 2>"$hub/records.err"
}

# Waits until something listens on TCP port $1 of this namespace, at most $2 seconds.
wait_port() {
    local i
    for i in $(seq $(( $2 * 10 ))); do
        ss -Hltn "sport = :$1" | grep -q . && return 0
        sleep 0.1
    done
    return 1
}

start_services() {
    cat > "$hub/chrony.conf" <<CONF
local stratum 1
allow 10.77.0.0/16
allow 127.0.0.1
port 123
cmdport 0
driftfile $hub/chrony.drift
pidfile $hub/chronyd.pid
CONF
    spawn /usr/sbin/chronyd -x -d -u root -f "$hub/chrony.conf" > "$hub/chrony.log" 2>&1
    spawn python3 -m http.server "$fw_port" --bind "$hub_ip" --directory "$dir/fw" > "$hub/fw.log" 2>&1
}

# Box K: root, identity, broker, settings; its own network namespace wired to the bridge.
start_box() {
    local k=$1 root pid
    root="$(box_root "$k")"
    "$build/sim/iot-sim" --init "$root" --index "$k" --broker "$hub_ip:$broker_port"
    install -m 0755 "$build/libIotSvr.so" "$root/iot/lib/libIotSvr.so"
    echo "$hub_ip ntp.aliyun.com" > "$root/etc/hosts"
    if [ "$spread" -eq 1 ]; then
        printf 'MqttRedialJitter=1\nReportRandomPhase=1\n' >> "$root/iot/conf/iot.ini"
    fi
    mkdir -p "$root/.fleet"
    rm -f "$root/.fleet/go" "$root/.fleet/ready"
    mkfifo "$root/.fleet/go" "$root/.fleet/ready"
    spawn unshare -n -- bash "$here/scripts/fleet_box.sh" "$root" "$(box_ip "$k")/16" "$build" \
        < /dev/null > "$root/.fleet/box.out" 2>&1
    pid=${pids[-1]}
    echo "$pid" > "$root/.fleet/pid"
    read -r _ < "$root/.fleet/ready"
    # The box's end of the pair goes straight into its namespace, as eth0.
    ip link add "vb$k" type veth peer name eth0 netns "$pid"
    ip link set "vb$k" master br0 up
    echo go > "$root/.fleet/go"
}

# Boxes whose console shows a completed subscription since their last start.
connected_count() {
    local c=0 k
    for k in $(seq 1 "$n"); do
        grep -q 'onSubscribe_Success' "$(box_root "$k")/.fleet/console.log" 2>/dev/null && c=$((c + 1))
    done
    echo "$c"
}

# Waits until $1 boxes are connected, at most $2 seconds.
wait_connected() {
    local end=$(( $(date +%s) + $2 ))
    while [ "$(date +%s)" -lt "$end" ]; do
        [ "$(connected_count)" -ge "$1" ] && return 0
        sleep 0.2
    done
    return 1
}

summary() {
    local k connected=0 restarts=0 crashes=0 root imei
    echo "fleet: summary ($n boxes, $(broker_name))"
    : > "$hub/per_box.txt"
    for k in $(seq 1 "$n"); do
        root="$(box_root "$k")"
        [ -d "$root" ] || continue
        grep -q 'onSubscribe_Success' "$root/.fleet/console.log" 2>/dev/null && connected=$((connected + 1))
        local ends
        ends=$(grep -c ' ended: ' "$root/.fleet/launcher.log" 2>/dev/null || true)
        restarts=$((restarts + ${ends:-0}))
        [ -s "$root/iot/log/iot_seg.txt" ] && crashes=$((crashes + 1))
        imei=$(sed -n 's/^imei=//p' "$root/.sim/modem/state.ini")
        printf '%s %s %s\n' "$k" "$imei" "$(grep -c "/$imei/" "$hub/records.log" 2>/dev/null || true)" >> "$hub/per_box.txt"
    done
    echo "  boxes connected:       $connected of $n"
    echo "  distinct client ids:   $(distinct_client_ids)"
    echo "  broker take-overs:     $(takeovers)"
    echo "  launcher restarts:     $restarts"
    echo "  crash logs:            $crashes"
    awk '{ r += $3; if (min == "" || $3 < min) min = $3; if ($3 > max) max = $3 }
         END { printf "  records per box:       %d in all, %d..%d a box\n", r, min, max }' "$hub/per_box.txt"
    awk '$3 == 0 { printf "  no record from box %s (%s)\n", $1, $2 }' "$hub/per_box.txt"
}

# Client ids the broker saw connecting (the boxes' IMEIs; the fleet's own clients left out).
distinct_client_ids() {
    if [ "$cluster" -eq 1 ]; then
        cluster_client_ids
    else
        sed -n 's/.*New client connected from .* as \([^ ]*\) .*/\1/p' "$hub/broker.log" | grep -v '^fleet-\|^iot-cloud-' | sort -u | wc -l
    fi
}

takeovers() {
    if [ "$cluster" -eq 1 ]; then
        cluster_takeovers
    else
        grep -c 'already connected, closing old connection' "$hub/broker.log" || true
    fi
}

stop_all() {
    local i
    for (( i = ${#pids[@]} - 1; i >= 0; i-- )); do
        kill -TERM "${pids[$i]}" 2>/dev/null || true
    done
    # Each box stops its launcher and world within a few seconds; the namespace's end takes
    # whatever is left.
    for i in $(seq 50); do
        local alive=0 p
        for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1 && break; done
        [ "$alive" -eq 0 ] && break
        sleep 0.1
    done
}
