#pragma once

// One ICMP echo to a host, as a reachability check.
//
//     if (platform::system::ping("servidor-pdv", std::chrono::milliseconds(500))) ...
//
// A raw ICMP socket needs CAP_NET_RAW; without it the unprivileged ICMP datagram socket is
// used, which the machine allows only to the groups in net.ipv4.ping_group_range. The program
// never changes that setting: where neither socket is allowed the answer is false.

#include <chrono>
#include <string>

namespace platform::system {

//! Sends one echo request to `host` (a name, a dotted IPv4 or an IPv6 address) and waits up to
//! `timeout` for the echo reply from that address. False when no reply came in time, when the
//! name does not resolve (names get at most two seconds), or when no ICMP socket is allowed.
//! Never throws.
bool ping(const std::string& host, std::chrono::milliseconds timeout);

}  // namespace platform::system
