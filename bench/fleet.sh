#!/usr/bin/env bash
# bench/fleet.sh [N...]   (also: scripts/bench fleet [N...])
# The fleet benchmark: scripts/fleet with N boxes (default 10 50 100) on mosquitto and on the
# RabbitMQ cluster, one run each, measured by bench/fleet_measure.sh: the fleet's connect time,
# memory and CPU per box (launcher and library) and per simulator while the fleet idles, the
# broker's CPU and memory, the command round trip to one box while the rest idle, the peak of
# records per second. Then the largest N on mosquitto twice more with a broker restart, without
# and with the fleet spreading settings (--spread): how fast the fleet is back and the peaks of
# connections and records per second. FLEET_BENCH_CLUSTER=0 leaves the cluster out. The result
# lines go to BENCH_OUT/fleet.txt (default build/bench-results/) and a table to the screen.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
out="${BENCH_OUT:-$build/bench-results}"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 50 100)
mkdir -p "$out"
results="$out/fleet.txt"
: > "$results"
dir=/tmp/iot-fleet-bench

run() {  # label, fleet arguments...
    local label="$1" line
    shift
    echo "== fleet bench: $label" >&2
    line="$(bash "$here/scripts/fleet" "$@" --dir "$dir" --then "$here/bench/fleet_measure.sh" 2>&1 | grep '^RESULT' || true)"
    if [ -z "$line" ]; then
        echo "fleet bench: $label gave no result" >&2
        return 0
    fi
    echo "${line#RESULT } restart=${FLEET_BENCH_RESTART:-0}" | tee -a "$results" >&2
}

for n in "${sizes[@]}"; do run "mosquitto, $n boxes" "$n"; done
if [ "${FLEET_BENCH_CLUSTER:-1}" = 1 ]; then
    for n in "${sizes[@]}"; do run "RabbitMQ cluster, $n boxes" "$n" --cluster; done
fi
big="${sizes[-1]}"
FLEET_BENCH_RESTART=1 run "mosquitto, $big boxes, broker restart" "$big"
FLEET_BENCH_RESTART=1 run "mosquitto, $big boxes, broker restart, --spread" "$big" --spread

python3 - "$results" <<'PY'
import sys
rows = [dict(kv.split("=", 1) for kv in line.split()) for line in open(sys.argv[1]) if line.strip()]
cols = [("broker", "broker"), ("n", "boxes"), ("spread", "spread"), ("connect_s", "connect s"),
        ("box_rss_mb", "box MB"), ("box_cpu_pct", "box CPU %"), ("sim_rss_mb", "sim MB"),
        ("sim_cpu_pct", "sim CPU %"), ("broker_rss_mb", "broker MB"), ("broker_cpu_pct", "broker CPU %"),
        ("rtt_ms", "lock ms"), ("peak_records_s", "peak records/s"), ("restart_back_s", "back after restart s"),
        ("peak_connects_s", "peak connects/s")]
print("| " + " | ".join(c[1] for c in cols) + " |")
print("|" + "---|" * len(cols))
for r in rows:
    print("| " + " | ".join(r.get(c[0], "") for c in cols) + " |")
PY
