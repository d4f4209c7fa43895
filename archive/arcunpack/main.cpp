#include "console.h"
#include "unpack.h"

int main() { return runconsole("input filename (without .meg): ", unpackbase); }
