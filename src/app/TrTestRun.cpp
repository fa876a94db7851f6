#include "DiagnosticRuns.h"

// Prints nothing until the pieces this run exercises exist.
QCoro::Task<> trTestRun(QStringList /*lines*/, bool /*verify*/) { co_return; }
