#pragma once

#include "RunMode.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

// The command-line runs. Each body runs on a worker thread with its own event loop and
// reports only through standard output.
QCoro::Task<> runDiagnostic(RunMode mode);

// The four bodies, one file each.
QCoro::Task<> camSimRun(QString picture);
QCoro::Task<> ocrTestRun(QStringList files);
QCoro::Task<> trTestRun(QStringList lines, bool verify);
QCoro::Task<> selfTestRun();

// One output item: the text and a newline, flushed at once.
void printItem(const QString& text);
