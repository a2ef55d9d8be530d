// Runs the simulator's steps in order against the program, the pipe and the windows, printing
// one line per outcome; the first failing step ends the run.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "sim_script.h"

struct SimRunOptions {
  std::string programPath;  // --program (UTF-8); empty: no program to start
  int titleMode;            // --title: SimTitleMode
  std::string title;        // --title TEXT
  int debug;                // --debug: the simulator is the program's debugger
  int human;                // --human: replies also as an indented block
  uint32_t timeoutMs;       // --timeout: default of every wait
};

// Runs every step, then waits for (or kills) the programs still running. Returns 0 when every
// step worked, 1 when one failed (its "error:" line says which and why).
int SimRun(const SimRunOptions* options, const std::vector<SimStep>& steps);
