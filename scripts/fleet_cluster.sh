# Sourced by scripts/fleet_lib.sh for --cluster: three RabbitMQ nodes (rabbit1..3@localhost,
# MQTT plugin on 1884..1886, one Erlang cookie, classic peer discovery) behind HAProxy on the
# broker port. Everything lives below $hub/rmq; HOME points there, so the Erlang cookie is the
# fleet's own.
rmq_bin=/usr/lib/rabbitmq/bin
cluster_nodes=3

rmq_env() {
    local i=$1 base="$hub/rmq/n$1"
    echo HOME="$hub/rmq" RABBITMQ_NODENAME="rabbit$i@localhost" RABBITMQ_NODE_IP_ADDRESS=127.0.0.1 \
        RABBITMQ_NODE_PORT=$((5671 + i)) RABBITMQ_DIST_PORT=$((25671 + i)) \
        RABBITMQ_MNESIA_BASE="$base/mnesia" RABBITMQ_LOG_BASE="$base/log" RABBITMQ_PID_FILE="$base/pid" \
        RABBITMQ_CONFIG_FILE="$base/rabbitmq.conf" RABBITMQ_ENABLED_PLUGINS_FILE="$hub/rmq/enabled_plugins" \
        RABBITMQ_ADVANCED_CONFIG_FILE="$hub/rmq/advanced.config" RABBITMQ_CONF_ENV_FILE="$hub/rmq/rabbitmq-env.conf" \
        ERL_EPMD_ADDRESS=127.0.0.1
}

# rabbitmqctl against node $1 (the rest: its arguments).
rmqctl() {
    local i=$1
    shift
    env $(rmq_env "$i") "$rmq_bin/rabbitmqctl" -n "rabbit$i@localhost" "$@"
}

start_rmq_node() {
    local i=$1
    mkdir -p "$hub/rmq/n$i/log" "$hub/rmq/n$i/mnesia"
    sed "s/@MQTT_PORT@/$((1883 + i))/" "$hub/rmq/rabbitmq.conf.in" > "$hub/rmq/n$i/rabbitmq.conf"
    spawn env $(rmq_env "$i") "$rmq_bin/rabbitmq-server" \
        > "$hub/rmq/n$i/out.log" 2>&1
    eval "rmq_pid_$i=${pids[-1]}"
}

start_cluster() {
    mkdir -p "$hub/rmq"
    # A cookie of the fleet's own (Erlang wants it readable by its owner only).
    head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$hub/rmq/.erlang.cookie"
    chmod 400 "$hub/rmq/.erlang.cookie"
    echo '[rabbitmq_mqtt].' > "$hub/rmq/enabled_plugins"
    echo '[].' > "$hub/rmq/advanced.config"
    # Three nodes share one machine with the boxes: two schedulers each, and none of them
    # spins while waiting for work (the VM's default busy wait takes the CPU the boxes and
    # the other nodes need, and on a loaded machine starves the cluster's own consensus:
    # clients are then refused as "server unavailable").
    echo 'SERVER_ADDITIONAL_ERL_ARGS="+S 2:2 +sbwt none +sbwtdcpu none +sbwtdio none"' > "$hub/rmq/rabbitmq-env.conf"
    cat > "$hub/rmq/rabbitmq.conf.in" <<CONF
listeners.tcp = none
loopback_users = none
default_user = bench
default_pass = bench-pass
mqtt.listeners.tcp.default = 127.0.0.1:@MQTT_PORT@
mqtt.allow_anonymous = true
mqtt.default_user = bench
mqtt.default_pass = bench-pass
mqtt.vhost = /
mqtt.exchange = amq.topic
cluster_formation.peer_discovery_backend = classic_config
cluster_formation.classic_config.nodes.1 = rabbit1@localhost
cluster_formation.classic_config.nodes.2 = rabbit2@localhost
cluster_formation.classic_config.nodes.3 = rabbit3@localhost
cluster_partition_handling = pause_minority
log.file.level = info
log.console = false
CONF
    # One node after the other: each joins the cluster and the MQTT plugin's client-id
    # registry of the nodes before it, and must take an MQTT client before the next starts.
    # Started all at once on a loaded machine, their registry joins raced ("NOT appended to
    # log") and the cluster refused clients ("server unavailable") for minutes, once for the
    # whole 10 minutes of the test. A node that listens may still refuse clients until it has
    # joined the registry: it is asked until it takes one.
    local i taken _
    for i in $(seq 1 $cluster_nodes); do
        start_rmq_node "$i"
        wait_port $((1883 + i)) 180 || { echo "fleet: RabbitMQ node $i does not listen (see $hub/rmq/n$i/)" >&2; return 1; }
        taken=0
        for _ in $(seq 120); do
            if mosquitto_pub -V mqttv311 -h 127.0.0.1 -p $((1883 + i)) -i "fleet-probe-$i" -q 1 -t fleet/probe -m up \
                > "$hub/rmq/n$i/probe.log" 2>&1; then
                taken=1
                break
            fi
            sleep 1
        done
        [ "$taken" = 1 ] || { echo "fleet: RabbitMQ node $i takes no MQTT client (see $hub/rmq/n$i/)" >&2; return 1; }
    done
    # The MQTT plugin keeps each QoS 1 subscription in a durable queue on the node the client
    # connected to. Without a copy elsewhere, a client of a node that crashed cannot subscribe
    # again anywhere ("home node ... is down") until that node is back; mirrored on every
    # node, the queue moves to a surviving one.
    rmqctl 1 set_policy --apply-to queues mqtt-subscriptions '^mqtt-subscription-' \
        '{"ha-mode":"all","ha-sync-mode":"automatic"}' > "$hub/rmq/policy.log" 2>&1 ||
        { echo "fleet: cannot set the queue policy (see $hub/rmq/policy.log)" >&2; return 1; }
    cat > "$hub/haproxy.cfg" <<CONF
global
    maxconn 4000
defaults
    mode tcp
    timeout connect 3s
    # Longer than the boxes' keep-alive (60 s) and its one further interval.
    timeout client 3m
    timeout server 3m
frontend mqtt
    bind :$broker_port
    default_backend rabbit
backend rabbit
    balance roundrobin
    default-server inter 1s fall 2 rise 2 on-marked-down shutdown-sessions
CONF
    for i in $(seq 1 $cluster_nodes); do
        echo "    server rabbit$i 127.0.0.1:$((1883 + i)) check" >> "$hub/haproxy.cfg"
    done
    spawn haproxy -db -f "$hub/haproxy.cfg" > "$hub/haproxy.log" 2>&1
    : > "$hub/broker.log"
}

# Kills node $1 as a crash would (no orderly leave); the rest of the cluster carries on.
kill_rmq_node() {
    local pid_var="rmq_pid_$1" beam
    beam="$(cat "$hub/rmq/n$1/pid" 2>/dev/null || true)"
    [ -n "$beam" ] && kill -KILL "$beam" 2>/dev/null
    kill -KILL "${!pid_var}" 2>/dev/null || true
}

# The boxes' client ids that connected to any node, from the nodes' logs.
cluster_client_ids() {
    cat "$hub"/rmq/n*/log/*.log 2>/dev/null | grep -o 'client id: 86[0-9]*' |
        grep -o '86[0-9]\{13\}' | sort -u | wc -l
}

cluster_takeovers() {
    cat "$hub"/rmq/n*/log/*.log 2>/dev/null | grep -ci 'duplicate' || true
}
