// The overlay mode lives in the key table's last slot, beside the key codes.
#include "settings/overlay_mode.h"

#include "settings/settings.h"

OverlayMode GetOverlayMode() { return static_cast<OverlayMode>(GetKeyTable()[OverlayModeSlot]); }

void SetOverlayMode(int32_t mode) { GetKeyTable()[OverlayModeSlot] = mode; }
