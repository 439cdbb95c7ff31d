#pragma once

// Files handed to the shell, the way a desktop opens a batch file: started and left alone.
//
//     if (platform::system::runDetached(folder + "/APP.BAT")) ...   // already running, or not

#include <string>

namespace platform::system {

//! Runs the file as a shell script ("/bin/sh <file>") in a session of its own and returns at
//! once, without waiting for it: the script keeps running when the program ends. It reads no
//! input and writes nowhere (standard input, output and errors are /dev/null), inherits none of
//! the program's other open files (database locks, sockets), and starts with the default signal
//! handling. It runs in the program's current folder. False when the shell could not be
//! started; what the script does afterwards is not reported. Never throws.
bool runDetached(const std::string& file);

}  // namespace platform::system
