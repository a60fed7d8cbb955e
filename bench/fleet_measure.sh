# The fleet benchmark's measurements, sourced by `scripts/fleet N --then` once every box is
# connected (fleet_lib.sh at hand; t0 and t1 are the fleet's start and all-connected times).
# Prints one "RESULT key=value ..." line. FLEET_BENCH_IDLE_S sets the idle window (default 30),
# FLEET_BENCH_RESTART=1 adds a broker restart (mosquitto only): how fast the fleet is back and
# the peak of connections per second.
set +e
idle_s="${FLEET_BENCH_IDLE_S:-30}"
hz=$(getconf CLK_TCK)

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
# pids of one kind: box = every launcher and its library child; sim = every iot-sim;
# broker = mosquitto, or the RabbitMQ nodes (their Erlang VMs and helpers) and HAProxy.
kind_pids() {
    case "$1" in
        box) pgrep -x iot-launcher ;;
        sim) pgrep -x iot-sim ;;
        broker) if [ "$cluster" -eq 1 ]; then pgrep -x beam.smp; pgrep -x epmd; pgrep -x haproxy; pgrep -x erl_child_setup
                else pgrep -x mosquitto; fi ;;
    esac
}
sum_ticks() { local t=0 p; for p in $(kind_pids "$1"); do t=$((t + $(ticks "$p"))); done; echo "$t"; }
sum_rss() { local t=0 p; for p in $(kind_pids "$1"); do t=$((t + $(rss_kb "$p"))); done; echo "$t"; }

connect_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')
# Idle: every box in service, reporting every 10 s, no command.
declare -A before
for k in box sim broker; do before[$k]=$(sum_ticks "$k"); done
w0=$(date +%s.%N)
sleep "$idle_s"
w1=$(date +%s.%N)
declare -A cpu rss
for k in box sim broker; do
    cpu[$k]=$(awk -v d=$(( $(sum_ticks "$k") - ${before[$k]} )) -v hz="$hz" -v a="$w0" -v b="$w1" \
        'BEGIN { printf "%.2f", 100 * d / hz / (b - a) }')
    rss[$k]=$(sum_rss "$k")
done
per() { awk -v v="$1" -v n="$2" -v s="${3:-2}" 'BEGIN { printf ("%." s "f"), v / n }'; }

# Command round trip to box 1 while the others idle: iot-cloud lock, start to answer printed
# (the console's own connect included), median of 11.
imei1=$(sed -n 's/^imei=//p' "$(box_root 1)/.sim/modem/state.ini")
rtts=()
for i in $(seq 11); do
    a=$(date +%s%N)
    "$build/tools/cloud/iot-cloud" --timeout 10 --imei "$imei1" lock > /dev/null 2>&1
    b=$(date +%s%N)
    rtts+=($(( (b - a) / 1000 )))
done
rtt_ms=$(printf '%s\n' "${rtts[@]}" | sort -n | sed -n 6p | awk '{ printf "%.1f", $1 / 1000 }')

# Records per second: the busiest second since the first record.
peak_records=$(awk '{ s = int($1); c[s]++ } END { m = 0; for (s in c) if (c[s] > m) m = c[s]; print m }' "$hub/records.log")

extra=""
if [ "${FLEET_BENCH_RESTART:-0}" = 1 ] && [ "$cluster" -eq 0 ]; then
    kill -TERM "$broker_pid"
    while kill -0 "$broker_pid" 2>/dev/null; do sleep 0.05; done
    r0=$(date +%s.%N)
    start_mosquitto
    wait_port "$broker_port" 30
    # Back: as many distinct boxes connected as there are boxes.
    while :; do
        back=$(sed -n 's/.*New client connected from .* as \(86[0-9]*\) .*/\1/p' "$hub/broker.log" | sort -u | wc -l)
        [ "$back" -ge "$n" ] && break
        awk -v a="$r0" -v b="$(date +%s.%N)" 'BEGIN { exit !(b - a > 120) }' && break
        sleep 0.2
    done
    r1=$(date +%s.%N)
    peak_connects=$(awk '/New client connected from .* as 86/ { s = $1; sub(":", "", s); c[s]++ }
                         END { m = 0; for (s in c) if (c[s] > m) m = c[s]; print m }' "$hub/broker.log")
    extra=" restart_back_s=$(awk -v a="$r0" -v b="$r1" 'BEGIN { printf "%.1f", b - a }') back=$back peak_connects_s=$peak_connects"
fi

echo "RESULT broker=$(broker_name | cut -d' ' -f1) n=$n spread=$spread connect_s=$connect_s" \
    "box_rss_mb=$(per "${rss[box]}" $((n * 1024)) 1) box_cpu_pct=$(per "${cpu[box]}" "$n")" \
    "sim_rss_mb=$(per "${rss[sim]}" $((n * 1024)) 1) sim_cpu_pct=$(per "${cpu[sim]}" "$n")" \
    "broker_rss_mb=$(per "${rss[broker]}" 1024 1) broker_cpu_pct=${cpu[broker]}" \
    "rtt_ms=$rtt_ms peak_records_s=$peak_records$extra"
return 0
