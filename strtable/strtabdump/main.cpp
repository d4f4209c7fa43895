/*
 * Hands dumpbase to runconsole with its prompt and the .dat suffix.
 */
#include "console.h"
#include "dump.h"

int main(int argc, char **argv) { return runconsole("input filename (without .dat): ", dumpbase, {".dat"}, argc, argv); }
