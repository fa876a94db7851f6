#include "DiagnosticRuns.h"

// Prints nothing until the pieces this run exercises exist.
QCoro::Task<> ocrTestRun(QStringList /*files*/) { co_return; }
