#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The program under test run to its end from a fresh working directory, while this
// thread's event loop keeps serving loopback servers the test set up.
struct ProgramOutput {
    bool finished = false; // ended by itself in time
    int exitCode = -1;
    QStringList lines; // standard output, one entry per line
    QString out;
    QString err;
};

ProgramOutput runProgram(const QStringList& args, const QProcessEnvironment& env, int timeoutMs = 60000);

// This process's environment without the variables a translation test run reads, so the
// program under test uses its settings alone.
QProcessEnvironment environmentWithoutOverrides();

// Empties the settings store and points both free-translation hosts at `baseUrl`, written
// out for the program under test to read.
void pointFreeHostsAt(const QString& baseUrl);
