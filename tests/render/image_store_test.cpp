// The image store with the drawing fake's decoder: what the render thread
// gets while the loader works, after it failed, and without a loader; and the
// smaller levels it builds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/fake/fake_platform.h"
#include "platform/memory_count.h"
#include "render/fake/gfx_fake.h"
#include "render/image_store.h"

namespace {
using ImageStore::PathForm;
using ImageStore::Status;

const std::string A = "PulsewickAssets/a.png", B = "PulsewickAssets/b.png";

Status FindNow(const std::string& path, const ImageStore::Pixels** pixels = nullptr) {
    const ImageStore::Pixels* p = nullptr;
    const Status s = ImageStore::Find(path, PathForm::Utf8, p);
    EXPECT_EQ(p != nullptr, s == Status::Ready) << path;
    if (pixels) *pixels = p;
    return s;
}

// The test waits (the render thread never does): asks until `want` or 5 s.
bool AsksUntil(const std::string& path, Status want) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        if (FindNow(path) == want) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The test waits for the loader's decoding of `path` to have begun `count` times, or 5 s.
bool DecodesUntil(const std::string& path, int count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        if (GfxFake::Decodes(path) >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class ImageStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        GfxFake::Reset();
        FakePlatform::SetTickCount(0);
    }
    void TearDown() override {
        GfxFake::HoldDecoding(A, false);
        GfxFake::HoldDecoding(B, false);
        GfxFake::Reset();
    }
};

TEST_F(ImageStoreTest, LoaderHandsOverOnlyFinishedImagesInItsOrder) {
    GfxFake::SetTextureSize(A, 3, 2);
    GfxFake::HoldDecoding(A, true);
    ImageStore::StartLoader({{A, PathForm::Utf8}, {B, PathForm::Utf8}});
    ASSERT_TRUE(ImageStore::LoaderRunning());
    // The loader is inside A's decoding: neither A nor B (behind it) is there,
    // and asking does not wait for them.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(FindNow(A), Status::Pending);
        EXPECT_EQ(FindNow(B), Status::Pending);
    }
    GfxFake::HoldDecoding(A, false);
    ASSERT_TRUE(AsksUntil(A, Status::Ready));
    ASSERT_TRUE(AsksUntil(B, Status::Ready));
    const ImageStore::Pixels* a = nullptr;
    ASSERT_EQ(FindNow(A, &a), Status::Ready);
    EXPECT_EQ(a->width, 3u);
    EXPECT_EQ(a->height, 2u);
    EXPECT_EQ(a->levels.size(), 2u);  // 3 x 2, then 1 x 1
    // Kept: asking again (a device reset's refill) decodes nothing.
    EXPECT_EQ(GfxFake::Decodes(A), 1);
    EXPECT_EQ(GfxFake::Decodes(B), 1);
}

TEST_F(ImageStoreTest, FailedImageIsAFailureUntilARetryOnTheLoaderFindsIt) {
    GfxFake::SetTextureMissing(A, true);
    ImageStore::StartLoader({{A, PathForm::Utf8}});
    ASSERT_TRUE(AsksUntil(A, Status::Failed));
    // Asked for again it stays a failure (not "pending") while retries fail.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(FindNow(A), Status::Failed);
    GfxFake::SetTextureMissing(A, false);  // the file appears
    FakePlatform::SetTickCount(1000);      // and is tried again a second later
    ASSERT_TRUE(AsksUntil(A, Status::Ready));
    EXPECT_GE(GfxFake::Decodes(A), 2);
}

// Another screen keeps the loader and the store busy with images of its own
// all along: an image that is there is Ready on every ask, and one that failed
// is Failed, never "pending" (a set's view left empty and not pending would
// stay undrawn until the next device reset).
TEST_F(ImageStoreTest, FindAnswersWhatIsThereWhileTheStoreIsBusy) {
    GfxFake::SetDefaultTextureSize(1, 1);
    GfxFake::SetTextureMissing(B, true);
    ImageStore::StartLoader({{A, PathForm::Utf8}, {B, PathForm::Utf8}});
    ASSERT_TRUE(AsksUntil(A, Status::Ready));
    ASSERT_TRUE(AsksUntil(B, Status::Failed));
    std::atomic<bool> stop{false};
    std::atomic<int> otherAsks{0};
    std::thread other([&] {
        const ImageStore::Pixels* p = nullptr;
        for (int i = 0; !stop.load(); ++i) {
            ImageStore::Find("PulsewickAssets/other" + std::to_string(i % 20) + ".png", PathForm::Utf8, p);
            otherAsks.store(i + 1);
        }
    });
    // Asks on both sides all along: the two threads' asks overlap however they are scheduled.
    int notReady = 0, notFailed = 0;
    for (int i = 0; i < 100000 || otherAsks.load() < 100000; ++i) {
        notReady += FindNow(A) != Status::Ready;
        notFailed += FindNow(B) != Status::Failed;
    }
    stop = true;
    other.join();
    EXPECT_EQ(notReady, 0);
    EXPECT_EQ(notFailed, 0);
}

TEST_F(ImageStoreTest, WithoutALoaderTheCallerDecodesAndRetriesAFailureASecondLater) {
    GfxFake::SetTextureMissing(B, true);
    EXPECT_EQ(FindNow(A), Status::Ready);
    EXPECT_EQ(FindNow(A), Status::Ready);
    EXPECT_EQ(FindNow(B), Status::Failed);
    FakePlatform::SetTickCount(1000);
    EXPECT_EQ(FindNow(B), Status::Failed);
    EXPECT_EQ(GfxFake::Decodes(A), 1);
    EXPECT_EQ(GfxFake::Decodes(B), 2);
    // The two path forms are two files to the system.
    const ImageStore::Pixels* p = nullptr;
    EXPECT_EQ(ImageStore::Find(A, PathForm::Ansi, p), Status::Ready);
    EXPECT_EQ(GfxFake::Decodes(A), 2);
}

// A missing image asked for every frame (a screen's background, say) is tried
// once, then again only a second after its last try, on the loader or on the
// caller's thread alike; a file that appears is found at the next try.
TEST_F(ImageStoreTest, AMissingImageIsTriedAgainOnlyOnceASecond) {
    for (const bool withLoader : {true, false}) {
        SCOPED_TRACE(withLoader ? "on the loader" : "on the caller's thread");
        GfxFake::Reset();
        FakePlatform::SetTickCount(5000);
        GfxFake::SetTextureMissing(A, true);
        if (withLoader) ImageStore::StartLoader({});
        ASSERT_TRUE(AsksUntil(A, Status::Failed));
        for (int frame = 0; frame < 120; ++frame) {  // 120 frames within the second
            FakePlatform::SetTickCount(5000 + 999 * frame / 119);
            EXPECT_EQ(FindNow(A), Status::Failed);
        }
        // The loader takes what is asked in the order the store first saw it:
        // once B, seen after A, is there, a try of A asked in those frames is done.
        ASSERT_TRUE(AsksUntil(B, Status::Ready));
        EXPECT_EQ(GfxFake::Decodes(A), 1);

        FakePlatform::SetTickCount(6000);
        EXPECT_EQ(FindNow(A), Status::Failed);
        ASSERT_TRUE(DecodesUntil(A, 2));
        GfxFake::SetTextureMissing(A, false);  // the file appears
        FakePlatform::SetTickCount(6999);
        EXPECT_EQ(FindNow(A), Status::Failed);
        FakePlatform::SetTickCount(7000);
        ASSERT_TRUE(AsksUntil(A, Status::Ready));
        EXPECT_EQ(GfxFake::Decodes(A), 3);
    }
}

// The loader lives as long as the process: leaving with it still running (a
// game's ordinary exit runs our static destructors) must end the process at
// once, whether the loader is at work or idle, waiting for more. At work, it
// is held inside the decoder (which, like the system's, outlives the exit)
// while the process exits, so the case is the same on every run.
TEST(ImageStoreExit, TheProcessEndsCleanlyWithTheLoaderRunning) {
    for (const bool idle : {false, true}) {
        EXPECT_EXIT(
            {
                alarm(10);  // a hang at exit ends here, not at the test's own limit
                if (!idle) GfxFake::HoldDecoding(A, true);
                ImageStore::StartLoader({{A, PathForm::Utf8}});
                if (idle) {
                    if (!AsksUntil(A, Status::Ready)) std::exit(3);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // back to waiting
                } else if (!DecodesUntil(A, 1)) {
                    std::exit(4);
                }
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "")
            << (idle ? "idle" : "at work");
    }
}

TEST(ImageStoreLevels, EachLevelHalvesByBoxAverageDownToOnePixel) {
    struct Case {
        uint32_t w, h;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
    };
    const Case cases[] = {
        {1, 1, {{1, 1}}},
        {4, 4, {{4, 4}, {2, 2}, {1, 1}}},
        {5, 2, {{5, 2}, {2, 1}, {1, 1}}},  // odd: the last column is left out
        {1, 8, {{1, 8}, {1, 4}, {1, 2}, {1, 1}}},
    };
    for (const Case& c : cases) {
        ImageStore::Pixels image;
        image.width = c.w;
        image.height = c.h;
        image.levels.assign(1, std::vector<uint32_t>(size_t(c.w) * c.h, 0x80402010u));
        ImageStore::BuildMipLevels(image);
        ASSERT_EQ(image.levels.size(), c.sizes.size()) << c.w << "x" << c.h;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            EXPECT_EQ(image.levels[i].size(), size_t(c.sizes[i].first) * c.sizes[i].second) << i;
            for (uint32_t v : image.levels[i]) EXPECT_EQ(v, 0x80402010u);  // flat stays flat
        }
    }
    // Each channel averaged on its own, rounded to nearest: 2 x 2 to 1 x 1.
    ImageStore::Pixels image;
    image.width = image.height = 2;
    image.levels = {{0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0x000001FFu}};
    ImageStore::BuildMipLevels(image);
    ASSERT_EQ(image.levels.size(), 2u);
    EXPECT_EQ(image.levels[1][0], 0x40404040u);  // 255/4 -> 64 each, 1+255 -> 64
}

// What the store keeps is what it counts: each fit of a file is an image of its
// own, shrunk or trimmed as it is decoded, counted while kept and no longer
// once let go or forgotten; a released one is decoded again when asked for.
TEST_F(ImageStoreTest, KeptPixelsAreCountedByFitAndUncountedWhenLetGo) {
    using MemoryCount::Kind;
    const int64_t before = MemoryCount::Held(Kind::DecodedPixels);
    GfxFake::SetTextureSize(A, 1920, 1080);
    GfxFake::SetTextureSize(B, 256, 256);
    const ImageStore::Fit window{800, 600}, small{0, 0, 2};
    const ImageStore::Pixels *fitted = nullptr, *whole = nullptr, *trimmed = nullptr;
    ASSERT_EQ(ImageStore::Find(A, PathForm::Ansi, fitted, window), Status::Ready);
    EXPECT_EQ(fitted->width, 800u);
    EXPECT_EQ(fitted->height, 600u);
    EXPECT_EQ(fitted->fileWidth, 1920u);
    EXPECT_EQ(fitted->fileHeight, 1080u);
    ASSERT_EQ(ImageStore::Find(B, PathForm::Utf8, whole), Status::Ready);
    ASSERT_EQ(ImageStore::Find(B, PathForm::Utf8, trimmed, small), Status::Ready);
    ASSERT_NE(whole, trimmed);
    // From the level drawing at that scale samples: the same pixels, the first two levels gone.
    EXPECT_EQ(trimmed->width, 64u);
    EXPECT_EQ(trimmed->fileWidth, 256u);
    ASSERT_EQ(trimmed->levels.size() + 2, whole->levels.size());
    for (size_t i = 0; i < trimmed->levels.size(); ++i) EXPECT_EQ(trimmed->levels[i], whole->levels[i + 2]) << i;
    const int64_t all = int64_t(ImageStore::Bytes(*fitted) + ImageStore::Bytes(*whole) + ImageStore::Bytes(*trimmed));
    EXPECT_EQ(MemoryCount::Held(Kind::DecodedPixels) - before, all);
    EXPECT_EQ(ImageStore::Bytes(*fitted), (800u * 600u + 400u * 300u + 200u * 150u + 100u * 75u + 50u * 37u +
                                           25u * 18u + 12u * 9u + 6u * 4u + 3u * 2u + 1u * 1u) * 4u);

    const int64_t fittedBytes = int64_t(ImageStore::Bytes(*fitted));
    ImageStore::Release(A, PathForm::Ansi, window);
    EXPECT_EQ(MemoryCount::Held(Kind::DecodedPixels) - before, all - fittedBytes);
    EXPECT_EQ(GfxFake::Decodes(A), 1);
    ASSERT_EQ(ImageStore::Find(A, PathForm::Ansi, fitted, window), Status::Ready);  // no loader: decoded here, again
    EXPECT_EQ(GfxFake::Decodes(A), 2);
    EXPECT_EQ(MemoryCount::Held(Kind::DecodedPixels) - before, all);

    ImageStore::Forget();
    EXPECT_EQ(MemoryCount::Held(Kind::DecodedPixels), before);
}

// A texture's maker takes the pixels: off the count once it lets them go, and
// the next Find decodes the file again. A reset asks ahead for what it
// released (Ask): queued for the loader, never decoded on the asking thread.
TEST_F(ImageStoreTest, TakenPixelsGoAndAskQueuesOnlyForTheLoader) {
    using MemoryCount::Kind;
    const int64_t before = MemoryCount::Held(Kind::DecodedPixels);
    EXPECT_EQ(ImageStore::Take(A, PathForm::Utf8, {}), nullptr) << "never decoded: nothing to take";
    const ImageStore::Pixels* p = nullptr;
    ASSERT_EQ(FindNow(A, &p), Status::Ready);  // no loader: decoded here
    {
        const ImageStore::OwnedPixels taken = ImageStore::Take(A, PathForm::Utf8, {});
        ASSERT_EQ(taken.get(), p);
        EXPECT_GT(MemoryCount::Held(Kind::DecodedPixels), before) << "counted while the taker holds them";
        EXPECT_EQ(ImageStore::Take(A, PathForm::Utf8, {}), nullptr) << "taken once";
    }
    EXPECT_EQ(MemoryCount::Held(Kind::DecodedPixels), before);
    ImageStore::Ask({A, PathForm::Utf8, {}});
    EXPECT_EQ(GfxFake::Decodes(A), 1) << "without a loader, Ask decodes nothing";
    ImageStore::StartLoader({});
    ImageStore::Ask({A, PathForm::Utf8, {}});
    ASSERT_TRUE(DecodesUntil(A, 2));
    ASSERT_TRUE(AsksUntil(A, Status::Ready));
    EXPECT_EQ(GfxFake::Decodes(A), 2);
}

// A loader with nothing to do ends its thread, and the next image asked for
// starts one. Asks come at every point of a 1 ms idle wait: an entry left
// queued with no thread to see it would never become Ready.
TEST_F(ImageStoreTest, AnIdleLoaderEndsItsThreadAndAnAskStartsOneWithoutLosingAny) {
    GfxFake::SetDefaultTextureSize(1, 1);
    ImageStore::StartLoader({{A, PathForm::Utf8}}, 1);
    ASSERT_TRUE(AsksUntil(A, Status::Ready));
    bool ended = false;
    for (int i = 0; i < 5000 && !ended; ++i) {
        ended = !ImageStore::LoaderThreadAlive();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(ImageStore::LoaderRunning()) << "still on: the next ask starts a thread";
    ASSERT_TRUE(AsksUntil(B, Status::Ready));
    for (int i = 0; i < 300; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds((i * 37) % 1500));
        ASSERT_TRUE(AsksUntil("PulsewickAssets/late" + std::to_string(i) + ".png", Status::Ready)) << i;
    }
}

// Each pixel the mean of those it covers, rounded; a side within the fit stays.
TEST(ImageStoreLevels, ShrinkToFitAveragesWhatEachPixelCovers) {
    ImageStore::Pixels image;
    image.width = 4;
    image.height = 2;
    image.levels = {{0x00000000u, 0x000000FFu, 0x0000FF00u, 0x0000FF00u,
                     0x00000000u, 0x000000FFu, 0x00FF0000u, 0x00FF0000u}};
    ImageStore::ShrinkToFit(image, {2, 8});
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.fileWidth, 4u);
    EXPECT_EQ(image.levels[0], (std::vector<uint32_t>{0x00000080u, 0x0000FF00u, 0x00000080u, 0x00FF0000u}));
    EXPECT_EQ(image.levels[0].capacity(), 4u) << "the file's size is let go, not kept behind the smaller one";
    ImageStore::ShrinkToFit(image, {1, 1});
    EXPECT_EQ(image.levels[0], (std::vector<uint32_t>{0x00404040u}));
    EXPECT_EQ(image.fileWidth, 4u);  // still the file's
}
}  // namespace
