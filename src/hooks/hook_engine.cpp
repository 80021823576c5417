#include "hooks/hook_engine.h"

#include <atomic>
#include <cstring>

#include "hooks/hook_system.h"
#include "hooks/trampoline.h"

namespace {

std::atomic<int32_t> lockWord{0};
void* heap = nullptr;
HookEntry* hooks = nullptr;
uint32_t hookCapacity = 0;
uint32_t hookCount = 0;

// The other threads of the process while a patch is written: their ids, and
// handles opened before any of them is stopped (null where a thread could not
// be opened).
struct ThreadList {
    uint32_t* ids = nullptr;
    void** handles = nullptr;
    uint32_t capacity = 0;
    uint32_t count = 0;
    void* query = nullptr;  // the process-list query's buffer, made before anything is held
    size_t querySize = 0;
    bool addFailed = false;
};

HookSuspension lastSuspension{};
uint64_t suspensionStart = 0;  // HookSystem::Ticks() at the first suspension

uint64_t SinceSuspension() { return HookSystem::Ticks() - suspensionStart; }

void AcquireEngineLock() {
    for (uint32_t tries = 0;; ++tries) {
        int32_t expected = 0;
        if (lockWord.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
        HookSystem::Sleep(tries < 32 ? 0 : 1);
    }
}

void ReleaseEngineLock() { lockWord.exchange(0, std::memory_order_release); }

// Holds the engine lock for the life of one public operation.
struct EngineLock {
    EngineLock() { AcquireEngineLock(); }
    ~EngineLock() { ReleaseEngineLock(); }
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;
};

uint8_t* Address(void* p) { return static_cast<uint8_t*>(p); }

void FreeThreadList(ThreadList& list) {
    if (list.ids) HookSystem::HeapRelease(heap, list.ids);
    if (list.handles) HookSystem::HeapRelease(heap, list.handles);
    if (list.query) HookSystem::HeapRelease(heap, list.query);
    list = ThreadList{};
}

bool Grow(ThreadList& list) {
    const uint32_t capacity = list.capacity ? list.capacity * 2 : 128;
    void* ids = list.ids ? HookSystem::HeapReallocate(heap, list.ids, capacity * sizeof(uint32_t))
                         : HookSystem::HeapAllocate(heap, capacity * sizeof(uint32_t));
    if (!ids) return false;
    list.ids = static_cast<uint32_t*>(ids);
    void* handles = list.handles ? HookSystem::HeapReallocate(heap, list.handles, capacity * sizeof(void*))
                                 : HookSystem::HeapAllocate(heap, capacity * sizeof(void*));
    if (!handles) return false;
    list.handles = static_cast<void**>(handles);
    list.capacity = capacity;
    return true;
}

bool AddThread(ThreadList& list, uint32_t id) {
    if (list.count == list.capacity && !Grow(list)) return false;
    list.ids[list.count] = id;
    list.handles[list.count] = nullptr;
    ++list.count;
    return true;
}

bool Contains(const ThreadList& list, uint32_t id) {
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.ids[i] == id) return true;
    return false;
}

// Adds the threads of this process the list does not hold yet, from a thread
// snapshot walk; false when the walk failed.
bool ListOtherThreads(ThreadList& list) {
    void* snapshot = HookSystem::OpenThreadSnapshot();
    if (!snapshot) return false;
    const uint32_t process = HookSystem::CurrentProcessId();
    const uint32_t self = HookSystem::CurrentThreadId();
    constexpr uint32_t OwnerFieldEnd = 16;  // the record must reach past the owner process id
    bool ok = true;
    HookSystem::ThreadRecord record{};
    if (HookSystem::FirstThread(snapshot, record)) {
        do {
            if (record.size >= OwnerFieldEnd && record.ownerProcessId == process && record.threadId != self &&
                !Contains(list, record.threadId) && !AddThread(list, record.threadId)) {
                ok = false;
                break;
            }
        } while (HookSystem::NextThread(snapshot, record));
        if (ok) ok = HookSystem::NoMoreThreads();
    } else {
        ok = false;
    }
    HookSystem::CloseThreadSnapshot(snapshot);
    return ok;
}

// Enabling: a thread stopped at the start of an instruction the patch will
// overwrite continues at that instruction's copy in the trampoline.
// Disabling: a thread about to take the jump above the entry would meet the
// filler that comes back there, so it starts at the entry itself.
void MoveInstructionPointer(void* thread, HookEntry* which, bool disabling) {
    uintptr_t ip = 0;
    if (!HookSystem::GetInstructionPointer(thread, ip)) return;
    if (disabling) {
        const uintptr_t target = reinterpret_cast<uintptr_t>(which->target);
        if ((which->flags & HookPatchAbove) && ip == target - 5) HookSystem::SetInstructionPointer(thread, target);
        return;
    }
    HookEntry* first = which ? which : hooks;
    HookEntry* end = which ? which + 1 : hooks + hookCount;
    for (HookEntry* entry = first; entry != end; ++entry) {
        if (entry->flags & HookEnabled) continue;
        for (uint32_t i = 0; i < entry->instructionCount; ++i) {
            if (ip == reinterpret_cast<uintptr_t>(entry->target) + entry->oldOffsets[i]) {
                HookSystem::SetInstructionPointer(thread,
                                                  reinterpret_cast<uintptr_t>(entry->trampoline) + entry->newOffsets[i]);
                return;
            }
        }
    }
}

void ReleaseThreads(ThreadList& list, uint32_t suspended) {
    for (uint32_t i = 0; i < suspended; ++i)
        if (list.handles[i]) HookSystem::ResumeThread(list.handles[i]);
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.handles[i]) HookSystem::CloseThread(list.handles[i]);
    FreeThreadList(list);
}

void AddNewThread(uint32_t id, void* context) {
    auto& list = *static_cast<ThreadList*>(context);
    if (id == HookSystem::CurrentThreadId() || Contains(list, id)) return;
    if (!AddThread(list, id)) list.addFailed = true;
}

// Adds the threads started since the list was made, by the process-list query,
// which is safe with threads held: the buffer and the list grow on the engine's
// own heap, which no other thread uses.
bool AddNewThreads(ThreadList& list) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        size_t needed = 0;
        switch (HookSystem::QueryProcessThreads(list.query, list.querySize, needed, AddNewThread, &list)) {
            case HookSystem::ThreadQuery::Ok: return !list.addFailed;
            case HookSystem::ThreadQuery::Failed: return false;
            case HookSystem::ThreadQuery::TooSmall: break;
        }
        void* grown = list.query ? HookSystem::HeapReallocate(heap, list.query, needed * 2)
                                 : HookSystem::HeapAllocate(heap, needed * 2);
        if (!grown) return false;
        list.query = grown;
        list.querySize = needed * 2;
    }
    return false;
}

// Stops every other thread of the process for a patch. The game's threads run
// on while the slow work is done: the snapshot walk, opening each thread, and
// sizing the query that later finds threads started meanwhile. Then the
// suspensions come one after another, and the query, with the others held,
// adds any thread started since the walk, until it finds none new (a held
// thread starts no more). Last, threads stopped inside bytes the patch changes
// are moved (see MoveInstructionPointer).
HookStatus SuspendOtherThreads(ThreadList& list, HookEntry* which, bool disabling = false) {
    if (!ListOtherThreads(list)) {
        FreeThreadList(list);
        return HookStatus::OutOfMemory;
    }
    for (uint32_t i = 0; i < list.count; ++i) list.handles[i] = HookSystem::OpenThreadForPatching(list.ids[i]);
    if (!AddNewThreads(list)) {  // sizes the buffer while nothing is held
        ReleaseThreads(list, 0);
        return HookStatus::OutOfMemory;
    }
    for (uint32_t i = 0; i < list.count; ++i)
        if (!list.handles[i]) list.handles[i] = HookSystem::OpenThreadForPatching(list.ids[i]);

    lastSuspension = HookSuspension{};
    suspensionStart = HookSystem::Ticks();
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.handles[i]) HookSystem::SuspendThread(list.handles[i]);
    lastSuspension.suspended = SinceSuspension();
    uint32_t known = 0;
    do {
        known = list.count;
        ++lastSuspension.walks;
        if (!AddNewThreads(list)) {
            ReleaseThreads(list, known);
            return HookStatus::OutOfMemory;
        }
        for (uint32_t i = known; i < list.count; ++i) {
            list.handles[i] = HookSystem::OpenThreadForPatching(list.ids[i]);
            if (list.handles[i]) HookSystem::SuspendThread(list.handles[i]);
        }
    } while (list.count != known);
    lastSuspension.complete = SinceSuspension();
    for (uint32_t i = 0; i < list.count; ++i) {
        if (!list.handles[i]) continue;
        ++lastSuspension.threads;
        MoveInstructionPointer(list.handles[i], which, disabling);
    }
    lastSuspension.checked = SinceSuspension();
    return HookStatus::Ok;
}

void ResumeOtherThreads(ThreadList& list) {
    lastSuspension.patched = SinceSuspension();
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.handles[i]) HookSystem::ResumeThread(list.handles[i]);
    lastSuspension.ticks = SinceSuspension();
    ReleaseThreads(list, 0);
}

// Where an entry's patch goes: over the target, or from 5 bytes above it.
struct PatchPlace {
    uint8_t* address;
    uint32_t length;
};

PatchPlace PlaceOf(const HookEntry& entry) {
    if (entry.flags & HookPatchAbove) return {Address(entry.target) - 5, 7};
    if (entry.flags & HookChainAbove) return {Address(entry.target) - 5, 5};
    return {Address(entry.target), 5};
}

bool WriteCode(const PatchPlace& place, const uint8_t* bytes) {
    uint32_t oldProtection = 0;
    if (!HookSystem::Protect(place.address, place.length, HookSystem::ProtectExecuteReadWrite, oldProtection))
        return false;
    std::memcpy(place.address, bytes, place.length);
    uint32_t ignored = 0;
    HookSystem::Protect(place.address, place.length, oldProtection, ignored);
    HookSystem::FlushCode(place.address, place.length);
    return true;
}

HookStatus WritePatch(HookEntry& entry) {
    const PatchPlace place = PlaceOf(entry);
    uint8_t patch[7] = {0xE9, 0, 0, 0, 0, 0xEB, 0xF9};  // with patchAbove: at the target, back 7 bytes onto the jump
    const uint32_t displacement = uint32_t(reinterpret_cast<uintptr_t>(entry.detour)) -
                                  uint32_t(reinterpret_cast<uintptr_t>(place.address) + 5);
    std::memcpy(patch + 1, &displacement, 4);
    if (!WriteCode(place, patch)) return HookStatus::ProtectFailed;
    entry.flags |= HookEnabled | HookQueuedEnable;
    return HookStatus::Ok;
}

HookEntry* FindHook(void* target) {
    for (uint32_t i = 0; i < hookCount; ++i)
        if (hooks[i].target == target) return &hooks[i];
    return nullptr;
}

}  // namespace

namespace HookEngine {

HookStatus Initialize() {
    EngineLock lock;
    if (heap) return HookStatus::AlreadyInitialised;
    heap = HookSystem::CreateHeap();
    return heap ? HookStatus::Ok : HookStatus::OutOfMemory;
}

HookStatus CreateHook(void* target, void* detour, void** trampoline) {
    EngineLock lock;
    if (!heap) return HookStatus::NotInitialised;
    if (!IsExecutableAddress(target) || !IsExecutableAddress(detour)) return HookStatus::NotExecutable;
    if (FindHook(target)) return HookStatus::AlreadyHooked;

    void* slot = AllocateTrampolineSlot();
    if (!slot) return HookStatus::OutOfMemory;
    TrampolineBuild build{};
    build.target = target;
    build.detour = detour;
    build.trampoline = slot;
    if (!BuildTrampoline(build)) {
        FreeTrampolineSlot(slot);
        return HookStatus::UnsupportedCode;
    }

    if (!hooks) {
        hooks = static_cast<HookEntry*>(HookSystem::HeapAllocate(heap, 32 * sizeof(HookEntry)));
        if (!hooks) {
            FreeTrampolineSlot(slot);
            return HookStatus::OutOfMemory;
        }
        hookCapacity = 32;
    } else if (hookCount == hookCapacity) {
        void* grown = HookSystem::HeapReallocate(heap, hooks, size_t(hookCapacity) * 2 * sizeof(HookEntry));
        if (!grown) {
            FreeTrampolineSlot(slot);
            return HookStatus::OutOfMemory;
        }
        hooks = static_cast<HookEntry*>(grown);
        hookCapacity *= 2;
    }

    HookEntry& entry = hooks[hookCount++];
    std::memset(&entry, 0, sizeof entry);
    entry.target = target;
    entry.detour = detour;
    entry.trampoline = slot;
    entry.flags = build.patchAbove ? HookPatchAbove : build.chainAbove ? HookChainAbove : 0;
    entry.instructionCount = build.instructionCount & 0xF;
    std::memcpy(entry.oldOffsets, build.oldOffsets, sizeof entry.oldOffsets);
    std::memcpy(entry.newOffsets, build.newOffsets, sizeof entry.newOffsets);
    const PatchPlace place = PlaceOf(entry);
    std::memcpy(entry.savedBytes, place.address, place.length);

    if (trampoline) *trampoline = slot;
    return HookStatus::Ok;
}

HookStatus EnableHook(void* target) {
    EngineLock lock;
    if (!heap) return HookStatus::NotInitialised;
    ThreadList threads;

    if (!target) {
        uint32_t first = 0;
        while (first < hookCount && (hooks[first].flags & HookEnabled)) ++first;
        if (first == hookCount) return HookStatus::Ok;
        if (SuspendOtherThreads(threads, nullptr) != HookStatus::Ok) return HookStatus::OutOfMemory;
        HookStatus result = HookStatus::Ok;
        for (uint32_t i = first; i < hookCount; ++i) {
            if (hooks[i].flags & HookEnabled) continue;
            result = WritePatch(hooks[i]);
            if (result != HookStatus::Ok) break;
        }
        ResumeOtherThreads(threads);
        return result;
    }

    HookEntry* entry = FindHook(target);
    if (!entry) return HookStatus::NotHooked;
    if (entry->flags & HookEnabled) return HookStatus::AlreadyEnabled;
    if (SuspendOtherThreads(threads, entry) != HookStatus::Ok) return HookStatus::OutOfMemory;
    const HookStatus result = WritePatch(*entry);
    ResumeOtherThreads(threads);
    return result;
}

HookStatus DisableHook(void* target) {
    EngineLock lock;
    if (!heap) return HookStatus::NotInitialised;
    HookEntry* entry = target ? FindHook(target) : nullptr;
    if (!entry) return HookStatus::NotHooked;
    if (!(entry->flags & HookEnabled)) return HookStatus::NotEnabled;
    ThreadList threads;
    if (SuspendOtherThreads(threads, entry, true) != HookStatus::Ok) return HookStatus::OutOfMemory;
    const bool restored = WriteCode(PlaceOf(*entry), entry->savedBytes);
    if (restored) entry->flags &= uint8_t(~(HookEnabled | HookQueuedEnable));
    ResumeOtherThreads(threads);
    return restored ? HookStatus::Ok : HookStatus::ProtectFailed;
}

const char* HookStatusName(HookStatus status) {
    switch (status) {
        case HookStatus::Ok: return "Ok";
        case HookStatus::AlreadyInitialised: return "AlreadyInitialised";
        case HookStatus::NotInitialised: return "NotInitialised";
        case HookStatus::AlreadyHooked: return "AlreadyHooked";
        case HookStatus::NotHooked: return "NotHooked";
        case HookStatus::AlreadyEnabled: return "AlreadyEnabled";
        case HookStatus::NotExecutable: return "NotExecutable";
        case HookStatus::UnsupportedCode: return "UnsupportedCode";
        case HookStatus::OutOfMemory: return "OutOfMemory";
        case HookStatus::ProtectFailed: return "ProtectFailed";
        case HookStatus::NotEnabled: return "NotEnabled";
    }
    return "unknown status";
}

uint32_t GetHookCount() {
    EngineLock lock;
    return hookCount;
}

uint32_t GetHookCapacity() {
    EngineLock lock;
    return hookCapacity;
}

HookSuspension LastSuspension() {
    EngineLock lock;
    return lastSuspension;
}

const HookEntry* GetHook(uint32_t index) {
    EngineLock lock;
    return index < hookCount ? &hooks[index] : nullptr;
}

}  // namespace HookEngine
