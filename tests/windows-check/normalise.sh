# shellcheck shell=bash
# Sourced: normalise FILE prints a windows-check report (or its stdout) with what varies from
# one machine to the next replaced, and nothing else: the CR of each line, the Wine version and
# the name of the prefix's user account (its SID stays, where a line shows it).
normalise() {
  sed -e 's/\r$//' \
      -e 's/^\(INFO machine: Wine \)[^ ,]*,/\1VERSION,/' \
      -e 's/written by [^ ]* (S-1-5-21-0-0-0-1000)/written by HOST\\USER (S-1-5-21-0-0-0-1000)/' \
      -e 's/^\(INFO service: the program runs as \).*$/\1HOST\\USER/' "$1"
}
