#include "common/console.h"
#include "strtable/strtabdump/strtabdump.h"

int main(int argc, char **argv) { return runconsole("input filename (without .dat): ", dumpbase, {".dat"}, argc, argv); }
