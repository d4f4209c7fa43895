#include "strtable/strtabbuild/strtabbuild.h"
#include "common/console.h"

int main(int argc, char **argv) { return runconsole("output filename (without .dat): ", buildbase, {".txt"}, argc, argv); }
