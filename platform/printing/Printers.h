#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::printing {

//! Names of the printers installed on this machine (CUPS queues on Linux), as the system lists
//! them. Empty when there is none or no scheduler answers.
std::vector<std::string> installedPrinters();

//! Name of the system's default printer; empty when there is none.
std::string systemDefaultPrinter();

//! True when an installed printer bears exactly this name (letter case counts).
bool isInstalled(const std::string& name);

//! The installed printer whose name equals this one without regard to letter case, spelled
//! as installed; empty when there is none.
std::string findInstalled(const std::string& name);

//! The process-wide current printer. Starts as the system's default printer, read on first use.
std::string currentPrinter();

//! Makes the installed printer of this name (any letter case) the current printer. Any other
//! name, empty or "Default" among them, leaves the current printer unchanged. Returns whether
//! a printer was selected.
bool selectPrinter(const std::string& name);

//! Runs a job under the process-wide printer lock: selects `name` as selectPrinter does (an
//! empty name selects nothing), then calls `job` with the printer current at that moment. No
//! other selection can happen between the selection and the end of the job, so concurrent
//! prints each reach the printer they chose. Exceptions of the job pass through.
void withSelectedPrinter(const std::string& name,
                         const std::function<void(const std::string& printer)>& job);

//! Sets the current printer back to the system's default (tests and the desktop's reset).
void resetCurrentPrinter();

}  // namespace platform::printing
