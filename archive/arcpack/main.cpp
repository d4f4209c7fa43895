/*
 * Packs directory BASE into BASE.meg by handing packbase to runconsole.
 */
#include "console.h"
#include "pack.h"

int main(int argc, char **argv) { return runconsole("output filename (without .meg): ", packbase, {nullptr}, argc, argv); }
