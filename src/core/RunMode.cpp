#include "RunMode.h"

namespace {
QStringList after(const QStringList& args, qsizetype index) { return args.mid(index + 1); }
} // namespace

RunMode selectRunMode(const QStringList& args, const std::function<bool(const QString&)>& picturePathLoads)
{
    RunMode mode;

    // Only the first "--camsim" counts; a missing or unreadable picture lets the
    // remaining rules decide.
    if (const qsizetype cam = args.indexOf(QStringLiteral("--camsim")); cam >= 0 && cam + 1 < args.size()) {
        const QString& path = args.at(cam + 1);
        if (picturePathLoads && picturePathLoads(path)) {
            mode.kind = RunMode::CamSim;
            mode.picture = path;
            return mode;
        }
    }
    if (const qsizetype ocr = args.indexOf(QStringLiteral("--ocrtest")); ocr >= 0) {
        mode.kind = RunMode::OcrTest;
        mode.inputs = after(args, ocr);
        return mode;
    }
    if (const qsizetype tr = args.indexOf(QStringLiteral("--trtest")); tr >= 0) {
        mode.kind = RunMode::TrTest;
        mode.inputs = after(args, tr);
        mode.verify = args.contains(QStringLiteral("--verify"));
        return mode;
    }
    if (args.contains(QStringLiteral("--selftest"))) {
        mode.kind = RunMode::SelfTest;
        return mode;
    }
    return mode;
}
