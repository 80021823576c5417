#include "host/device_hooks.h"

#include "host/hook_engine.h"

namespace {

std::string Failed(const MethodHook& hook, const char* what, HookStatus status) {
    return std::string("the ") + hook.name + " hook could not be " + what + " (" + HookEngine::HookStatusName(status) +
           ")";
}

}  // namespace

bool InstallMethodHooks(const MethodHook& endScene, const MethodHook& reset) {
    const HookStatus started = HookEngine::Initialize();
    if (started != HookStatus::Ok && started != HookStatus::AlreadyInitialised) {
        ReportOverlayInactive(std::string("the hook engine could not start (") + HookEngine::HookStatusName(started) +
                              ")");
        return false;
    }
    // A hook created but never enabled changes nothing in the target.
    for (const MethodHook* hook : {&endScene, &reset}) {
        const HookStatus created = HookEngine::CreateHook(hook->target, hook->detour, hook->trampoline);
        if (created != HookStatus::Ok) {
            ReportOverlayInactive(Failed(*hook, "created", created));
            return false;
        }
    }
    // The trampoline pointers are written; each enable suspends every other
    // thread while it patches, so no detour runs before they are complete.
    const HookStatus resetEnabled = HookEngine::EnableHook(reset.target);
    if (resetEnabled != HookStatus::Ok) {
        ReportOverlayInactive(Failed(reset, "enabled", resetEnabled));
        return false;
    }
    const HookStatus endSceneEnabled = HookEngine::EnableHook(endScene.target);
    if (endSceneEnabled != HookStatus::Ok) {
        std::string why = Failed(endScene, "enabled", endSceneEnabled);
        // The reset hook alone is harmless (it finds nothing to release), but
        // the host's code should be its own again.
        const HookStatus disabled = HookEngine::DisableHook(reset.target);
        if (disabled != HookStatus::Ok)
            why += std::string("; the ") + reset.name + " hook stays enabled (disabling it gave " +
                   HookEngine::HookStatusName(disabled) + ")";
        ReportOverlayInactive(why);
        return false;
    }
    return true;
}
