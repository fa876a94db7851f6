#include "RunMode.h"

namespace {
QStringList after(const QStringList& args, qsizetype index) { return args.mid(index + 1); }

// "--help", "-h" and "--version" are ours only where they cannot be something else: after
// the first "--ocrtest" or "--trtest" every argument is input to that run, and the argument
// after the first "--camsim" is its picture (a file may well be called "-h").
RunMode::Kind commandLineManners(const QStringList& args)
{
    const qsizetype camsim = args.indexOf(QStringLiteral("--camsim"));
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--ocrtest") || a == QLatin1String("--trtest"))
            break;
        if (camsim >= 0 && i == camsim + 1)
            continue;
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            return RunMode::Help;
        if (a == QLatin1String("--version"))
            return RunMode::Version;
    }
    return RunMode::Desktop;
}
} // namespace

RunMode selectRunMode(const QStringList& args, const std::function<bool(const QString&)>& picturePathLoads)
{
    RunMode mode;
    if (const RunMode::Kind manners = commandLineManners(args); manners != RunMode::Desktop) {
        mode.kind = manners;
        return mode;
    }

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
