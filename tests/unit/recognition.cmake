# Recognition: text assembly and filters (pure), the line splitter, and real Tesseract
# readings of pictures painted at test time.
if(TARGET sabrevane_recognition)
  sabrevane_test(recognition_tests LABEL unit TIMEOUT 300
    SOURCES TextToolsTest.cpp OcrSplitTest.cpp OcrReadTest.cpp
    LINKS sabrevane_recognition)
endif()
