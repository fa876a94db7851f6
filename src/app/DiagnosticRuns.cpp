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
    // The run bodies arrive with the pieces they exercise (recognition, translation,
    // camera); until then a selected run prints nothing.
    switch (mode.kind) {
    case RunMode::CamSim:
    case RunMode::OcrTest:
    case RunMode::TrTest:
    case RunMode::SelfTest:
    case RunMode::Desktop:
        break;
    }
    co_return;
}
