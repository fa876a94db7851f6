#pragma once

// Everything main() does: constants, run-mode choice, then a diagnostic run or the desktop.
int sabrevaneMain(int argc, char** argv);
