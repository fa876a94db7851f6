#include "DiagnosticRuns.h"

// Prints nothing until the pieces this run exercises exist.
QCoro::Task<> selfTestRun() { co_return; }
