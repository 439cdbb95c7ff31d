#pragma once

// Reachability checks: one ICMP echo to a host, or one TCP connection to a port of it.
//
//     if (platform::system::ping("servidor-pdv", std::chrono::milliseconds(500))) ...
//     if (platform::system::connects("servidor", 3050, std::chrono::seconds(3))) ...
//
// A raw ICMP socket needs CAP_NET_RAW; without it the unprivileged ICMP datagram socket is
// used, which the machine allows only to the groups in net.ipv4.ping_group_range. The program
// never changes that setting: where neither socket is allowed the answer is false.

#include <chrono>
#include <cstdint>
#include <string>

namespace platform::system {

//! Sends one echo request to `host` (a name, a dotted IPv4 or an IPv6 address) and waits up to
//! `timeout` for the echo reply from that address. False when no reply came in time, when the
//! name does not resolve (names get at most two seconds), or when no ICMP socket is allowed.
//! Never throws.
bool ping(const std::string& host, std::chrono::milliseconds timeout);

//! Opens one TCP connection to `port` of `host` (resolved as ping does) and closes it at once.
//! False when it was refused, when nothing answered within `timeout` (a host that drops the
//! connection request, which the system itself would retry for minutes), or when the name does
//! not resolve. Never throws.
bool connects(const std::string& host, uint16_t port, std::chrono::milliseconds timeout);

}  // namespace platform::system
