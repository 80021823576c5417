/*
 * Declares what the recorder offers: its frame step, state, beatmap output and screen drawing.
 */
#pragma once
#include <string>
#include "render/host_device.h"

void RecorderFrame();
bool IsRecording();
void ResetRecorder();
void WriteRecordedBeatmap(const std::string& outputPath);
void DrawRecorderScreen(HostDevice* device);
void ReleaseRecorderScreenDeviceObjects();
void RestoreRecorderScreenDeviceObjects();
