// Helpers shared by the platform modules: starting helper programs without a
// shell and finding them on PATH.
#pragma once

#include <string>
#include <vector>

namespace emb_platform {

// The full path of a program found on PATH (or the name itself when it holds
// a '/' and is executable); empty when absent.
std::string FindProgram(const std::string &name);

// Whether an X or Wayland display is named in the environment.
bool HasDisplay();

// Starts a program with posix_spawnp, waits for it and gives its exit status
// (-1 when it could not be started or did not exit normally). Its standard
// output is collected into *output when output is not null.
int RunProgram(const std::vector<std::string> &arguments, std::string *output);

// Starts a program and does not wait for it (a detached thread reaps it).
// False when it could not be started. Goes through the spawn hook when set.
bool StartProgram(const std::vector<std::string> &arguments);

}  // namespace emb_platform
