// Any bytes as a beatmap file: loading never crashes or throws, and the chart
// that results (if any) plays a few frames, with presses, without trouble.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/audio.h"
#include "fakes/fake_audio.h"
#include "gameplay/beatmap.h"
#include "gameplay/dance.h"
#include "platform/fake/fake_platform.h"
#include "settings/overlay_mode.h"

namespace {
float transform[16];

const std::string& ChartPath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("pw-fuzz-beatmap-" + std::to_string(getpid()) + ".json")).string();
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(ChartPath(), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
    FakePlatform::Reset();
    FakeAudio::Reset();
    Dance::SetTransformTarget(transform);
    Beatmap::Reset();
    Beatmap::Load(ChartPath());
    Dance::SetEnabled(true);
    SetOverlayMode(Play);

    uint64_t counter = 1000;
    for (int frame = 0; frame < 8 && GetOverlayMode() == Play; ++frame) {
        counter += 16667;
        FakePlatform::SetCounter(counter);
        FakeAudio::SetSongPosition(frame * 0.5);
        FakePlatform::SetKeyDown(74 + (frame & 3), (frame & 1) == 0);  // J K L M: some lanes, on and off
        Beatmap::UpdateInput();
        Beatmap::Update();
        Dance::Update(0.016f);
        Beatmap::GetCurrentBeat();
        Beatmap::GetTimeToNextNote();
    }
    Dance::SetEnabled(false);
    return 0;
}
