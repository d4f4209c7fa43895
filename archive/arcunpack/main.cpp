/*
 * Unpacks BASE.meg into directory BASE by handing unpackbase to runconsole.
 */
#include "console.h"
#include "unpack.h"

int main(int argc, char **argv) { return runconsole("input filename (without .meg): ", unpackbase, {".meg"}, argc, argv); }
