/*
 * Packs directories into archives by handing packbase to runconsole, whose result becomes the exit
 * status.
 */
#include "common/console.h"
#include "archive/arcpack/arcpack.h"

int main(int argc, char **argv) { return runconsole("output filename (without .meg): ", packbase, {nullptr}, argc, argv); }
