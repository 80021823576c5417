// Folder watches on the real system: every kind of change to a folder's files
// is seen by the very next look, with no wait in between, and a quiet folder
// stays quiet.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <cstdio>

#include "platform/folder_watch.h"

namespace {
namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(FolderWatchTest, EveryChangeIsSeenAtOnceAndAQuietFolderStaysQuiet) {
    const fs::path root = fs::current_path() / "folder-watch";
    const fs::path folder = root / "maps";
    struct Case {
        const char* what;
        std::function<void()> change;
        bool changed;
    };
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"a file read",
         [&] {
             std::ifstream in(folder / "a.json", std::ios::binary);
             std::string text;
             in >> text;
         },
         false},
        {"a file in a subfolder written", [&] { Write(folder / "sub" / "c.json", "{\"x\": 2}"); }, false},
        {"a file added", [&] { Write(folder / "new.json", "{}"); }, true},
        {"a file written to the same size", [&] { Write(folder / "a.json", "{\"b\": 2}"); }, true},
        {"a file grown", [&] { Write(folder / "a.json", "{\"a\": 12345}"); }, true},
        {"a file deleted", [&] { fs::remove(folder / "b.json"); }, true},
        {"a file renamed", [&] { fs::rename(folder / "b.json", folder / "c.json"); }, true},
        {"a file replaced in one step",
         [&] {
             Write(folder / "a.json.tmp", "{\"a\": 2}");
             MoveFileExW((folder / "a.json.tmp").c_str(), (folder / "a.json").c_str(), MOVEFILE_REPLACE_EXISTING);
         },
         true},
        {"a file's last-write time set, nothing else",
         [&] { fs::last_write_time(folder / "a.json", fs::last_write_time(folder / "a.json") + std::chrono::hours(1)); },
         true},
        {"the folder put aside and another put in its place",
         [&] {
             fs::rename(folder, root / "maps-old");
             fs::create_directories(folder);
             Write(folder / "a.json", "{\"a\": 1}");
         },
         true},
        {"the folder deleted", [&] { fs::remove_all(folder); }, true},
    };
    // Each change many times over: the system may tell the watch on a thread
    // of its own, and a look that runs ahead of it would be seen here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int missed = 0, falseAlarms = 0;
        for (int round = 0; round < 25; ++round) {
            fs::remove_all(root);
            fs::create_directories(folder / "sub");
            Write(folder / "a.json", "{\"a\": 1}");
            Write(folder / "b.json", "{\"b\": 1}");
            const Platform::FolderWatch watch = Platform::WatchFolder(fs::relative(folder).string().c_str());
            ASSERT_NE(watch, 0u);
            ASSERT_TRUE(Platform::FolderUnchanged(watch));
            c.change();
            const bool unchanged = Platform::FolderUnchanged(watch);
            if (c.changed && unchanged) ++missed;
            if (!c.changed && !unchanged) ++falseAlarms;
            // Once seen, a change stays seen.
            if (!unchanged) {
                EXPECT_FALSE(Platform::FolderUnchanged(watch));
            }
            Platform::EndWatch(watch);
        }
        EXPECT_EQ(missed, 0);
        EXPECT_EQ(falseAlarms, 0);
    }
    fs::remove_all(root);
}

// The start-up scan arms watches on a thread that ends, and hands them over.
// Armed where watches last, they still tell a quiet folder from a changed one
// after that thread has gone.
TEST(FolderWatchTest, AWatchArmedWhereWatchesLastOutlivesTheThreadThatAskedForIt) {
    static fs::path folder;
    static Platform::FolderWatch kept, plain;
    folder = fs::current_path() / "folder-watch-kept";
    fs::remove_all(folder);
    fs::create_directories(folder);
    Write(folder / "a.json", "{\"a\": 1}");
    const std::string name = fs::relative(folder).string();
    static std::string watched;
    watched = name;
    std::thread([] {
        Platform::RunWhereWatchesLast([] { kept = Platform::WatchFolder(watched.c_str()); });
        plain = Platform::WatchFolder(watched.c_str());
    }).join();
    ASSERT_NE(kept, 0u);
    ASSERT_NE(plain, 0u);
    Sleep(100);
    EXPECT_TRUE(Platform::FolderUnchanged(kept)) << "the folder is quiet";
    std::printf("a watch armed on the ended thread itself reads %s\n",
                Platform::FolderUnchanged(plain) ? "unchanged" : "changed (its notice was cancelled)");
    Write(folder / "a.json", "{\"a\": 2}");  // the same size: only the notice tells
    bool seen = false;
    for (int i = 0; i < 200 && !seen; ++i, Sleep(5)) seen = !Platform::FolderUnchanged(kept);
    EXPECT_TRUE(seen) << "a change after the thread's end is still seen";
    Platform::EndWatch(kept);
    Platform::EndWatch(plain);
    fs::remove_all(folder);
}

TEST(FolderWatchTest, AMissingFolderCannotBeWatched) {
    EXPECT_EQ(Platform::WatchFolder("no-such-folder"), 0u);
}
}  // namespace
