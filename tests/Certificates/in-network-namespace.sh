#!/usr/bin/env bash
# Runs the guides' address check on a machine of its own: a network namespace whose only network is one end
# of a veth pair (the other end in a second namespace), with a private address. Both namespaces are made here
# and removed at the end; no traffic leaves them. Needs root and iproute2; otherwise skipped (status 77).
#   in-network-namespace.sh <certificates test binary>
set -euo pipefail
binary=$1
if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null 2>&1; then
    echo "skipped: making network namespaces needs root and iproute2" >&2
    exit 77
fi
inside="ostrevo-guides-$$"
peer="ostrevo-peer-$$"
if ! ip netns add "$inside" 2>/dev/null; then
    echo "skipped: this machine does not allow network namespaces" >&2
    exit 77
fi
trap 'ip netns del "$inside" 2>/dev/null || true; ip netns del "$peer" 2>/dev/null || true' EXIT
ip netns add "$peer"
# Named as a container names its end; the address is one of the namespace's own.
ip link add eth0 netns "$inside" type veth peer name eth0 netns "$peer"
ip -n "$inside" addr add 10.213.7.2/24 dev eth0
ip -n "$peer" addr add 10.213.7.1/24 dev eth0
ip -n "$inside" link set lo up
ip -n "$inside" link set eth0 up
ip -n "$peer" link set eth0 up
OSTREVO_NAMESPACE_ADDRESS=10.213.7.2 QT_QPA_PLATFORM=offscreen \
    ip netns exec "$inside" "$binary" --gtest_filter='DeviceGuideTest.InANetworkNamespaceTheGuidesShowItsAddress'
