#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "render/host_device.h"

void RecorderFrame();
bool IsRecording();
void ResetRecorder();
void WriteRecordedBeatmap(const std::string& outputPath);
void DrawRecorderScreen(HostDevice* device);
// A number as a person writes it: at most `decimals` places, no trailing
// zeros ("120", "98.5", "-50").
std::string PlainNumber(double value, int decimals);
void ReleaseRecorderScreenDeviceObjects();
void RestoreRecorderScreenDeviceObjects();
// Every device object let go for good, to be made anew on the next draw.
void DropRecorderScreenDeviceObjects();

// One captured lane press: the song position of its frame and the lane.
struct RecordedPress {
    double time;
    int32_t lane;
};
// The presses of the current or last recording, in the order captured.
const std::vector<RecordedPress>& GetRecordedPresses();

// A captured time as the writer stores it: snapped to 1/division of a beat at
// `bpm` (when a grid can be formed), then cut down to whole microseconds.
double SnapRecordedTime(double time, double bpm, int32_t division);
