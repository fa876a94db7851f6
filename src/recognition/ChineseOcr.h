#pragma once

#include "Line.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

// Chinese text recognition with PaddleOCR's PP-OCRv4 networks through OpenCV's DNN
// module: a detection map of the picture gives the text lines, each line is cut out,
// scaled to 48 pixels high and read by the recognition network, whose per-step character
// probabilities are decoded (CTC) into the text, a confidence per character and where
// each character stands. Over busy scenery it reads Chinese far better than Tesseract.
//
// Everything runs on the calling thread with that thread's own warm networks (a network
// is never used by two threads at once). The models come from scripts/ocr-models.
namespace ChineseOcr {

// The files a model folder must hold.
QStringList modelFiles();

// Where the models are looked for, in order: "ocr" beside the executable (a build tree),
// <prefix>/share/sabrevane/ocr of a relocated installation and of this one.
QStringList modelCandidates();

// The first candidate folder that holds every model file; empty when none does.
QString findModels();

// Reads a picture with the models in dir: every line the detector finds, top to bottom.
// Pieces carry their characters as words, each with its own confidence; a piece's
// confidence is the mean over its characters. Throws when the models cannot be loaded or
// run. textRegions, when given, receives how many text lines the detector found (text in
// a script the network cannot read gives regions but no lines).
QList<Line> read(const QImage& image, const QString& dir, int* textRegions = nullptr);

// The detection step alone: the boxes of the text lines read() would read, top to bottom,
// in normalized picture coordinates (y up). Throws as read() does.
QList<QRectF> detectLines(const QImage& image, const QString& dir);

// Loads this thread's networks for dir ahead of the first reading; false when they do not
// load (said once in the log; later calls answer at once).
bool warm(const QString& dir);

// The networks this thread holds, freed.
void releaseThreadNets();

// Whether a reading's Chinese is written in traditional characters: more of its
// characters exist only in the traditional script than only in the simplified one.
bool isTraditional(const QString& text);
// The text with simplified characters turned into their traditional forms.
QString toTraditional(const QString& text);

} // namespace ChineseOcr
