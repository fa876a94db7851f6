#pragma once

#include "RunMode.h"

#include <QCoro/QCoroTask>

#include <QString>

// The command-line runs. Each body runs on a worker thread with its own event loop and
// reports only through standard output.
QCoro::Task<> runDiagnostic(RunMode mode);

// One output item: the text and a newline, flushed at once.
void printItem(const QString& text);
