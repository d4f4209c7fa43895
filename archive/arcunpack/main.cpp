/*
 * Unpacks archives by handing unpackbase to runconsole, along with the ".meg" suffix.
 */
#include "common/console.h"
#include "archive/arcunpack/arcunpack.h"

int main(int argc, char **argv) { return runconsole("input filename (without .meg): ", unpackbase, {".meg"}, argc, argv); }
