#pragma once

// The engine of EngineFixture with a camera source over devices the test lists, and
// frames as a capture card shows a game: a dark picture with the subtitle near the bottom.
#include "EngineFixture.h"

#include "CameraSource.h"
#include "SubtitlePictures.h"
#include "TestCameraDevices.h"

#include <QPainter>

inline const CameraDevice kCard{QStringLiteral("/dev/video2"), QStringLiteral("USB3.0 HD Video Capture")};
inline const CameraDevice kBuiltIn{QStringLiteral("/dev/video0"), QStringLiteral("Integrated Camera: Integrated C")};
inline const CameraDevice kPhone{QStringLiteral("/dev/video4"), QStringLiteral("DroidCam Source")};

class CameraFixture : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        camera.connectEngine(*engine);
        translator.autoAnswer = [](const FakeTranslator::Call& c) -> std::optional<FakeTranslator::Answer> {
            return FakeTranslator::Answer{{}, QStringLiteral("แปล: ") + c.text};
        };
    }
    void TearDown() override
    {
        camera.stop();
        EngineFixture::TearDown();
    }

    // A 1920 × 1080 frame with `line` (none: no subtitle) 120 pixels above the bottom
    // edge, inside the default subtitle box.
    static QImage frame(const QString& line = QString())
    {
        QImage img(1920, 1080, QImage::Format_RGB32);
        img.fill(QColor(22, 26, 36));
        if (!line.isEmpty()) {
            QPainter p(&img);
            SubtitlePictures::paintOutlinedText(
                p, line, SubtitlePictures::fontFor(QStringLiteral("en"), 46), QPointF(960, 1080 - 120));
        }
        return img;
    }

    TestCameraDevices devices;
    CameraSource camera{&devices};
};
