/*
 * Gives the interface's virtual destructor its single out-of-line definition, with default
 * behaviour.
 */
#include "CameraDevices.h"

CameraDevices::~CameraDevices() = default;
