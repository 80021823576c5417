#include "hooks/trampoline.h"

#include <cstring>

#include "hooks/decoder.h"
#include "hooks/hook_system.h"

namespace {

CodeBlock* blocks = nullptr;  // newest first

CodeBlock* BlockOf(const void* slot) {
    return reinterpret_cast<CodeBlock*>(reinterpret_cast<uintptr_t>(slot) & ~uintptr_t(CodeBlockSize - 1));
}

// Code runs in a 32-bit address space: displacements wrap modulo 2^32.
void WriteDisplacement(uint8_t* at, uintptr_t instructionEnd, uintptr_t destination) {
    const uint32_t displacement = uint32_t(destination) - uint32_t(instructionEnd);
    std::memcpy(at, &displacement, 4);
}

int32_t SignedImmediate(const DecodedInstruction& d) {
    if (d.flags & HasImm8) return int8_t(d.immediate);
    return int32_t(d.immediate);
}

}  // namespace

bool IsExecutableAddress(const void* address) {
    HookSystem::Region region{};
    if (!HookSystem::QueryRegion(address, region)) return false;
    const uint32_t executeRights = HookSystem::ProtectExecute | HookSystem::ProtectExecuteRead |
                                   HookSystem::ProtectExecuteReadWrite | HookSystem::ProtectExecuteWriteCopy;
    return region.committed && (region.protection & executeRights) != 0;
}

bool IsCodeFiller(const void* address, uint32_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(address);
    if (size == 0) return false;
    const uint8_t first = bytes[0];
    if (first != 0x00 && first != 0x90 && first != 0xCC) return false;
    for (uint32_t i = 1; i < size; ++i)
        if (bytes[i] != first) return false;
    return true;
}

void* AllocateTrampolineSlot() {
    CodeBlock* block = blocks;
    while (block && !block->firstFree) block = block->next;
    if (!block) {
        block = static_cast<CodeBlock*>(HookSystem::AllocateCode(CodeBlockSize));
        if (!block) return nullptr;
        uint8_t* base = reinterpret_cast<uint8_t*>(block);
        // Chained so that the slot at the block's end is handed out first.
        void* free = nullptr;
        for (uint32_t offset = TrampolineSlotSize; offset < CodeBlockSize; offset += TrampolineSlotSize) {
            std::memcpy(base + offset, &free, sizeof free);
            free = base + offset;
        }
        block->firstFree = free;
        block->usedCount = 0;
        block->next = blocks;
        blocks = block;
    }
    void* slot = block->firstFree;
    std::memcpy(&block->firstFree, slot, sizeof(void*));
    ++block->usedCount;
    return slot;
}

void FreeTrampolineSlot(void* slot) {
    CodeBlock* owner = BlockOf(slot);
    CodeBlock** link = &blocks;
    while (*link && *link != owner) link = &(*link)->next;
    if (!*link) return;
    std::memcpy(slot, &owner->firstFree, sizeof(void*));
    owner->firstFree = slot;
    if (--owner->usedCount == 0) {
        *link = owner->next;
        HookSystem::FreeCode(owner);
    }
}

bool BuildTrampoline(TrampolineBuild& build) {
    const uintptr_t target = reinterpret_cast<uintptr_t>(build.target);
    const uintptr_t trampoline = reinterpret_cast<uintptr_t>(build.trampoline);
    build.patchAbove = 0;
    build.chainAbove = 0;
    build.instructionCount = 0;

    // Another tool's hot patch: jmp $-5 at the entry, onto a near jump above.
    // Its own trampoline returns to the bytes behind the short jump, so the
    // entry stays as it is; our jump takes the place of the one above, and
    // ours goes on to where that one went. Nothing is moved, so no thread
    // needs moving either.
    const uint8_t* entry = static_cast<const uint8_t*>(build.target);
    if (entry[0] == 0xEB && entry[1] == 0xF9 && IsExecutableAddress(entry - 5) && entry[-5] == 0xE9) {
        uint32_t displacement = 0;
        std::memcpy(&displacement, entry - 4, 4);
        uint8_t* jump = static_cast<uint8_t*>(build.trampoline);
        jump[0] = 0xE9;
        WriteDisplacement(jump + 1, trampoline + 5, target + displacement);  // the jump above ends at the entry
        build.chainAbove = 1;
        return true;
    }

    uint32_t oldPos = 0, newPos = 0;
    uintptr_t farthestInternal = 0;  // farthest branch destination inside the first 5 bytes
    bool finished = false;

    while (!finished) {
        const uintptr_t oldAddress = target + oldPos;
        const uintptr_t newAddress = trampoline + newPos;
        DecodedInstruction d;
        const uint32_t length = DecodeInstruction(reinterpret_cast<const void*>(oldAddress), d);
        if (d.flags & Error) return false;

        uint8_t piece[16];
        uint32_t pieceLength = length;
        std::memcpy(piece, reinterpret_cast<const void*>(oldAddress), length);
        auto makeBranch = [&](uint8_t opcode, uintptr_t destination) {
            piece[0] = opcode;
            WriteDisplacement(piece + 1, newAddress + 5, destination);
            pieceLength = 5;
        };

        const bool twoByteBranch = d.opcode == 0x0F && d.opcode2 >= 0x80 && d.opcode2 <= 0x8F;
        const bool branch = d.opcode == 0xE8 || d.opcode == 0xE9 || d.opcode == 0xEB ||
                            (d.opcode >= 0x70 && d.opcode <= 0x7F) || (d.opcode >= 0xE0 && d.opcode <= 0xE3) ||
                            twoByteBranch;
        const uintptr_t destination = oldAddress + length + uintptr_t(intptr_t(SignedImmediate(d)));
        const bool internal = destination >= target && destination < target + 5;

        if (oldPos >= 5) {
            makeBranch(0xE9, oldAddress);
            finished = true;
        } else if (branch && (d.flags & HasImm16)) {
            // A 16-bit branch truncates the instruction pointer; it cannot be moved.
            return false;
        } else if (branch && internal && d.opcode != 0xE8) {
            // Stays inside the moved bytes: copied as it is. Every piece between it
            // and its destination must keep its length, or it would land elsewhere.
            const uint32_t destinationOffset = uint32_t(destination - target);
            if (destinationOffset < oldPos) {
                // Backwards: the piece holding the destination must sit as far
                // from its original as this one (pieces only ever grow).
                uint32_t i = build.instructionCount;
                while (i > 0 && build.oldOffsets[i - 1] > destinationOffset) --i;
                if (i == 0 || build.newOffsets[i - 1] - build.oldOffsets[i - 1] != int(newPos) - int(oldPos))
                    return false;
            }
            if (destination > farthestInternal) farthestInternal = destination;
        } else if (d.opcode == 0xE8) {
            makeBranch(0xE8, destination);
        } else if (d.opcode == 0xEB || d.opcode == 0xE9) {
            makeBranch(0xE9, destination);
            finished = oldAddress >= farthestInternal;
        } else if (branch) {
            if (d.opcode >= 0xE0 && d.opcode <= 0xE3) return false;  // loop and jcxz have no near form
            const uint8_t condition = (twoByteBranch ? d.opcode2 : d.opcode) & 0x0F;
            piece[0] = 0x0F;
            piece[1] = uint8_t(0x80 | condition);
            WriteDisplacement(piece + 2, newAddress + 6, destination);
            pieceLength = 6;
        } else if (d.opcode == 0xC3 || d.opcode == 0xC2) {
            finished = oldAddress >= farthestInternal;
        }

        if (oldAddress < farthestInternal && pieceLength != length) return false;
        if (newPos + pieceLength > TrampolineSlotSize) return false;
        if (build.instructionCount == MaxMovedInstructions) return false;

        build.oldOffsets[build.instructionCount] = uint8_t(oldPos);
        build.newOffsets[build.instructionCount] = uint8_t(newPos);
        ++build.instructionCount;
        std::memcpy(reinterpret_cast<void*>(newAddress), piece, pieceLength);
        newPos += pieceLength;
        oldPos += length;
    }

    if (oldPos < 5) {
        // The function ended within its first 5 bytes.
        const uint8_t* code = static_cast<const uint8_t*>(build.target);
        if (IsCodeFiller(code + oldPos, 5 - oldPos)) return true;
        if (oldPos < 2 && !IsCodeFiller(code + oldPos, 2 - oldPos)) return false;
        if (!IsExecutableAddress(code - 5) || !IsCodeFiller(code - 5, 5)) return false;
        build.patchAbove = 1;
    }
    return true;
}
