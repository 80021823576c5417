// A file replaced through a temporary, on a model disk that keeps names at once
// but bytes only once flushed: after any failure the old file stays, and after
// a power cut right behind a replacement the new bytes are there.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/replace_through_temporary.h"

namespace {

struct ModelDisk {
    // What the system shows now, and what is on the disk itself.
    std::map<std::string, std::string> shown, onDisk;
    std::string failing;  // the step that fails
    bool open = false;

    bool Fails(const char* step) const { return failing == step; }
    bool Create() {
        if (Fails("create")) return false;
        shown["t"] = onDisk["t"] = "";
        open = true;
        return true;
    }
    bool Write(const char* bytes, size_t size) {
        shown["t"].append(bytes, Fails("write") ? size / 2 : size);
        return !Fails("write");
    }
    bool Flush() {
        if (Fails("flush")) return false;
        onDisk["t"] = shown["t"];
        return true;
    }
    bool Close() {
        open = false;
        return !Fails("close");
    }
    bool SwapIn() {  // a rename that reaches the disk at once: the name moves, with whatever bytes it has there
        if (Fails("swap")) return false;
        for (auto* files : {&shown, &onDisk}) {
            (*files)["f"] = (*files)["t"];
            files->erase("t");
        }
        return true;
    }
    void Remove() {
        shown.erase("t");
        onDisk.erase("t");
    }
    // Another file moved out of the way before the swap ("s" to "a"), when there is one.
    bool SetAside() {
        if (!shown.count("s") || Fails("aside")) return false;
        for (auto* files : {&shown, &onDisk}) {
            (*files)["a"] = (*files)["s"];
            files->erase("s");
        }
        return true;
    }
    void PutBack() {
        for (auto* files : {&shown, &onDisk}) {
            (*files)["s"] = (*files)["a"];
            files->erase("a");
        }
    }
    void PowerCut() { shown = onDisk; }
};

TEST(ReplaceThroughTemporary, KeepsTheOldFileOnAnyFailureAndTheNewOneThroughAPowerCut) {
    struct Case {
        const char* failing;
        bool replaced;
    };
    const Case cases[] = {{"", true},       {"create", false}, {"write", false},
                          {"flush", false}, {"close", false},  {"swap", false}};
    const std::string text = "{\"plays\": 2}\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.failing ? c.failing : "nothing fails");
        ModelDisk disk;
        disk.shown["f"] = disk.onDisk["f"] = "{\"plays\": 1}\n";
        disk.failing = c.failing;
        EXPECT_EQ(ReplaceThroughTemporary(disk, text.data(), text.size()), c.replaced);
        EXPECT_FALSE(disk.open) << "the temporary is closed whatever failed";
        EXPECT_EQ(disk.shown.count("t"), 0u) << "no temporary is left behind";
        const std::string expected = c.replaced ? text : "{\"plays\": 1}\n";
        EXPECT_EQ(disk.shown["f"], expected);
        disk.PowerCut();
        EXPECT_EQ(disk.shown["f"], expected) << "after a power cut";
    }
}

// A chart saved over another moves the old chart's scores aside just before it
// takes the name, and back when it cannot; nothing moves when the new bytes
// never made it to the temporary.
TEST(ReplaceThroughTemporary, MovesTheOtherFileAsideOnlyForASwapAndBackWhenTheSwapFails) {
    struct Case {
        const char* failing;
        bool replaced, asideAfter;
    };
    const Case cases[] = {{"", true, true},          {"write", false, false}, {"close", false, false},
                          {"swap", false, false},    {"aside", true, false}};
    const std::string text = "{\"notes\": []}\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.failing ? c.failing : "nothing fails");
        ModelDisk disk;
        disk.shown["f"] = disk.onDisk["f"] = "old chart";
        disk.shown["s"] = disk.onDisk["s"] = "old scores";
        disk.failing = c.failing;
        EXPECT_EQ(ReplaceThroughTemporary(disk, text.data(), text.size()), c.replaced);
        EXPECT_EQ(disk.shown["f"], c.replaced ? text : "old chart");
        EXPECT_EQ(disk.shown.count("a"), c.asideAfter ? 1u : 0u);
        EXPECT_EQ(disk.shown[c.asideAfter ? "a" : "s"], "old scores") << "the scores are kept, aside or in place";
    }
}

}  // namespace
