#include "console.h"
#include "pack.h"

int main() { return runconsole("output filename (without .meg): ", packbase); }
