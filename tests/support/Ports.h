#pragma once

// Loopback ports for tests: one that is free for a server the test starts, and whether a
// service the test command started (the Firebird server, Samba) answers on its port.
//
//     const int porta = testsupport::freePort();
//     if (!testsupport::answersOnLoopback(4445)) GTEST_SKIP() << "no Samba server";

namespace testsupport {

//! A port that nothing holds at the moment on any local address, IPv4 or IPv6, as the listener
//! binds (the system's choice of a free one).
int freePort();

//! Whether something accepts TCP connections on that loopback port.
bool answersOnLoopback(int port);

}  // namespace testsupport
