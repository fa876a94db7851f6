/*
 * Passes the command line straight to sabrevaneMain and returns its result as the exit code.
 */
#include "Startup.h"

int main(int argc, char** argv) { return sabrevaneMain(argc, argv); }
