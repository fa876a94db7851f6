/*
 * Hands each diagnostic mode to its run and waits for it to finish, and gives the runs one way to
 * print.
 */
#include "DiagnosticRuns.h"

#include <cstdio>

void printItem(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QCoro::Task<> runDiagnostic(RunMode mode)
{
    switch (mode.kind) {
    case RunMode::CamSim:
        co_await camSimRun(mode.picture);
        break;
    case RunMode::OcrTest:
        co_await ocrTestRun(mode.inputs);
        break;
    case RunMode::TrTest:
        co_await trTestRun(mode.inputs, mode.verify);
        break;
    case RunMode::SelfTest:
        co_await selfTestRun();
        break;
    // sabrevaneMain deals with these modes itself. Without a default label, the compiler can warn
    // about an unhandled new mode.
    case RunMode::Desktop:
    case RunMode::Help:
    case RunMode::Version:
        break;
    }
}
