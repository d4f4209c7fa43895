#include "console.h"
#include "dump.h"

int main() { return runconsole("input filename (without .dat): ", dumpbase); }
