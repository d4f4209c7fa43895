#include "build.h"
#include "console.h"

int main() { return runconsole("output filename (without .dat): ", buildbase); }
