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
// Frames before the recorder's screen opens (the overlay's Off frames): its
// font, sprite, panel and laid-out text made a piece a frame and drawn once
// unseen, so that its first frame costs what any other does. False until all
// of it is made; nothing while `budgetMs` is spent. After a device reset it
// makes again what the reset released.
bool PrepareRecorderScreen(HostDevice* device, double budgetMs);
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
