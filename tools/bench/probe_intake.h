// Intake in the probe's own process: the program's own road for one full 4096-byte read (its
// splitter and accept step, with the record, the lines on the real debugger output and the
// prompt with the shell call stubbed, then the three reply builds), each required part of it
// timed alone in the same run, and memcpy of the same bytes.
#pragma once

// `rounds` rounds; each times every figure once, in turn, so that all of them see the same
// moments of the machine. Prints the medians as key=value lines. 1 on success.
int TimeIntake(int rounds);
