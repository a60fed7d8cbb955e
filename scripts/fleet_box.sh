# One box of scripts/fleet, run in the box's own network namespace:
#   fleet_box.sh ROOT ADDRESS/PREFIX BUILD
# Tells the hub that its network namespace exists (ROOT/.fleet/ready), waits until the hub has
# put its veth end in (ROOT/.fleet/go), brings up eth0 with the address, then runs the box's world (iot-sim) and the box (iot-launcher) with IOT_ROOT=ROOT.
# SIGTERM stops both.
set -u
root="$1" addr="$2" build="$3"
echo ready > "$root/.fleet/ready"
read -r _ < "$root/.fleet/go"
ip link set lo up
ip addr add "$addr" dev eth0
ip link set eth0 up
export IOT_ROOT="$root"
cd "$root"
"$build/sim/iot-sim" --root "$root" > .fleet/sim.log 2>&1 &
sim=$!
for _ in $(seq 200); do
    [ -S "$root/.sim/control.sock" ] && break
    kill -0 "$sim" 2>/dev/null || { echo "box: the simulated world did not start"; exit 1; }
    sleep 0.05
done
"$build/launcher/iot-launcher" --log .fleet/launcher.log > .fleet/console.log 2>&1 &
box=$!
trap 'kill -TERM "$box" "$sim" 2>/dev/null; wait' TERM INT
wait
