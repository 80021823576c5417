#pragma once
// The recorder's state, shared by the capture and the writer.
#include <string>
#include <vector>

#include "screens/recorder/recorder.h"

enum RecorderState : int32_t { Waiting = 0, Recording = 1 };

struct RecorderData {
    RecorderState state = Waiting;
    bool startWasDown = false;
    bool backWasDown = false;
    std::vector<RecordedPress> presses;
    double recordBpm = 0.0;
    double recordOffset = 0.0;
    std::string refusal;  // why the last start did not record; empty once one does
};

extern RecorderData recorderState;
