#pragma once

#include <string>

namespace platform::system {

//! The folder of the running program file, with no trailing separator. Looked up once; every
//! later call reads it without a lock.
std::string programFolder();
//! The running program file's full path.
std::string programPath();
//! Makes programFolder() answer another folder (the empty text: the program's own again); for
//! tests, which run many programs from one build folder at once and each need a configuration
//! file of their own.
void setProgramFolder(const std::string& folder);

//! Gives the process's free heap pages back to the system, at most twice a second and never
//! waiting for another thread's trim; never fails.
void trimWorkingSet();

//! A pseudo-random integer from 0 to below; thread-safe.
int randomBelow(int below);

}  // namespace platform::system
