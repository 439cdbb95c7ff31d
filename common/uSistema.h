#pragma once

#include <string>

// The suite's routines that ask the machine about itself.

//! True when an installed printer bears exactly this name (letter case and blanks count).
bool ImpressoraExiste(const std::string& Impressora);
