#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// What the process does, decided from its arguments alone.
struct RunMode {
    // Help and Version print a text and end; they never start the desktop application.
    enum Kind { Desktop, CamSim, OcrTest, TrTest, SelfTest, Help, Version };

    Kind kind = Desktop;
    QString picture; // CamSim: the picture to feed to the camera source
    QStringList inputs; // OcrTest / TrTest: every argument after the first flag
    bool verify = false; // TrTest: "--verify" anywhere in the arguments

    bool isDiagnostic() const { return kind == CamSim || kind == OcrTest || kind == TrTest || kind == SelfTest; }
};

// args is the whole argument list, program path included. picturePathLoads tells
// whether a path names a file that decodes as an image.
RunMode selectRunMode(const QStringList& args, const std::function<bool(const QString&)>& picturePathLoads);
