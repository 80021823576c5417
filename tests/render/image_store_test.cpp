// The image store with the drawing fake's decoder: what the render thread
// gets while the loader works, after it failed, and without a loader; the
// smaller levels it builds; and the atlas of packed images.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>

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

class ImageStoreTest : public ::testing::Test {
protected:
    void SetUp() override { GfxFake::Reset(); }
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
    ASSERT_TRUE(AsksUntil(A, Status::Ready));
    EXPECT_GE(GfxFake::Decodes(A), 2);
}

// Packed files are handed out only once the atlas is there: in it when they
// decoded at the first try; a failure meanwhile is as any other, and the file,
// when it appears later, comes as an image of its own.
TEST_F(ImageStoreTest, PackedImagesComeInTheAtlasOnceEveryPackedFileHadItsTry) {
    const std::string Missing = "PulsewickAssets/c.png";
    GfxFake::SetTextureSize(A, 20, 12);
    GfxFake::SetTextureSize(B, 4, 32);
    GfxFake::SetTextureMissing(Missing, true);
    GfxFake::HoldDecoding(B, true);
    ImageStore::StartLoader({{A, PathForm::Utf8, true}, {B, PathForm::Utf8, true}, {Missing, PathForm::Utf8, true}});
    ImageStore::PackedImage packed;
    // The loader is inside B's decoding, so A is decoded: it is not handed out on its own meanwhile.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (GfxFake::Decodes(B) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(GfxFake::Decodes(A), 1);
    EXPECT_EQ(FindNow(A), Status::Pending);
    EXPECT_EQ(ImageStore::FindPacked(A, PathForm::Utf8, packed), ImageStore::Packing::Alone);
    GfxFake::HoldDecoding(B, false);

    ASSERT_TRUE(AsksUntil(A, Status::Ready));
    EXPECT_EQ(FindNow(B), Status::Ready);
    for (const auto& [path, width, height] :
         {std::tuple{A, 20u, 12u}, std::tuple{B, 4u, 32u}}) {
        ASSERT_EQ(ImageStore::FindPacked(path, PathForm::Utf8, packed), ImageStore::Packing::InAtlas) << path;
        EXPECT_EQ(packed.width, width);
        EXPECT_EQ(packed.height, height);
        EXPECT_EQ(packed.at.x % ImageStore::AtlasAlign, 0u);
        EXPECT_EQ(packed.at.y % ImageStore::AtlasAlign, 0u);
        EXPECT_EQ(packed.atlas->levels.size(), ImageStore::AtlasLevels);
    }
    EXPECT_EQ(FindNow(Missing), Status::Failed);
    EXPECT_EQ(ImageStore::FindPacked(Missing, PathForm::Utf8, packed), ImageStore::Packing::Alone);
    GfxFake::SetTextureMissing(Missing, false);  // the file appears
    ASSERT_TRUE(AsksUntil(Missing, Status::Ready));
    EXPECT_EQ(ImageStore::FindPacked(Missing, PathForm::Utf8, packed), ImageStore::Packing::Alone);
    // A file not packed is not held back by the atlas.
    EXPECT_TRUE(AsksUntil("PulsewickAssets/d.png", Status::Ready));
}

TEST_F(ImageStoreTest, WithoutALoaderTheCallerDecodesAndRetriesAFailureEachTime) {
    GfxFake::SetTextureMissing(B, true);
    EXPECT_EQ(FindNow(A), Status::Ready);
    EXPECT_EQ(FindNow(A), Status::Ready);
    EXPECT_EQ(FindNow(B), Status::Failed);
    EXPECT_EQ(FindNow(B), Status::Failed);
    EXPECT_EQ(GfxFake::Decodes(A), 1);
    EXPECT_EQ(GfxFake::Decodes(B), 2);
    // The two path forms are two files to the system.
    const ImageStore::Pixels* p = nullptr;
    EXPECT_EQ(ImageStore::Find(A, PathForm::Ansi, p), Status::Ready);
    EXPECT_EQ(GfxFake::Decodes(A), 2);
}

// The loader lives as long as the process: leaving with it still running (a
// game's ordinary exit runs our static destructors) must not end in an abort.
TEST(ImageStoreExit, TheProcessEndsCleanlyWithTheLoaderRunning) {
    EXPECT_EXIT(
        {
            ImageStore::StartLoader({{A, PathForm::Utf8}});
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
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

// An image of distinct texels (no two images alike) with its own levels.
ImageStore::Pixels Distinct(uint32_t w, uint32_t h, uint32_t seed) {
    ImageStore::Pixels p;
    p.width = w;
    p.height = h;
    p.levels.assign(1, std::vector<uint32_t>(size_t(w) * h));
    uint32_t v = seed * 2654435761u + 1;
    for (uint32_t& t : p.levels[0]) t = v = v * 1664525u + 1013904223u;
    return p;
}

// Every image, at every level the atlas has, is exactly its own level at its
// place (so no level mixes two images); around it its edge texels repeat for
// at least AtlasAlign texels; both sides are powers of two within the limit.
TEST(ImageStoreAtlas, ImagesKeepTheirTexelsLevelsAndRepeatedEdges) {
    using ImageStore::AtlasAlign;
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
        uint32_t maxArea;  // what the packer must stay within
    };
    std::vector<std::pair<uint32_t, uint32_t>> playfield(18, {128, 128});  // notes, targets, lit targets
    for (int i = 0; i < 4; ++i) playfield.push_back({512, 128});           // judgements
    for (int i = 0; i < 11; ++i) playfield.push_back({256, 256});          // digits and X
    playfield.push_back({32, 512});                                        // bottom fade
    playfield.push_back({4, 32});                                          // meter tick
    const Case cases[] = {
        {"the playfield's images", playfield, 2048u * 1024u},
        {"one texel", {{1, 1}}, 32u * 32u},
        {"sizes off the alignment", {{13, 7}, {3, 50}, {64, 1}}, 128u * 128u},
        {"as wide as allowed less the gutters", {{ImageStore::AtlasMaxSide - 2 * AtlasAlign, 8}}, 2048u * 32u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ImageStore::Pixels> images;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            images.push_back(Distinct(c.sizes[i].first, c.sizes[i].second, uint32_t(i)));
            ImageStore::BuildMipLevels(images.back());
        }
        std::vector<const ImageStore::Pixels*> in;
        for (const auto& p : images) in.push_back(&p);
        ImageStore::Pixels atlas;
        std::vector<ImageStore::Placement> at;
        ASSERT_TRUE(ImageStore::BuildAtlas(in, atlas, at));
        ASSERT_EQ(at.size(), images.size());
        EXPECT_LE(atlas.width, ImageStore::AtlasMaxSide);
        EXPECT_LE(atlas.height, ImageStore::AtlasMaxSide);
        EXPECT_EQ(atlas.width & (atlas.width - 1), 0u);
        EXPECT_EQ(atlas.height & (atlas.height - 1), 0u);
        EXPECT_LE(uint64_t(atlas.width) * atlas.height, c.maxArea);
        ASSERT_EQ(atlas.levels.size(), ImageStore::AtlasLevels);
        for (size_t i = 0; i < images.size(); ++i) {
            const ImageStore::Pixels& p = images[i];
            ASSERT_EQ(at[i].x % AtlasAlign, 0u);
            ASSERT_EQ(at[i].y % AtlasAlign, 0u);
            ASSERT_GE(at[i].x, AtlasAlign);
            ASSERT_GE(at[i].y, AtlasAlign);
            ASSERT_LE(at[i].x + p.width + AtlasAlign, atlas.width);
            ASSERT_LE(at[i].y + p.height + AtlasAlign, atlas.height);
            auto texel = [&](uint32_t x, uint32_t y) { return atlas.levels[0][size_t(y) * atlas.width + x]; };
            auto own = [&](uint32_t x, uint32_t y) { return p.levels[0][size_t(y) * p.width + x]; };
            // Level 0 and the ring of repeated edges around it.
            for (uint32_t y = at[i].y - AtlasAlign; y < at[i].y + p.height + AtlasAlign; ++y)
                for (uint32_t x = at[i].x - AtlasAlign; x < at[i].x + p.width + AtlasAlign; ++x) {
                    const uint32_t sx = x < at[i].x ? 0 : std::min(x - at[i].x, p.width - 1);
                    const uint32_t sy = y < at[i].y ? 0 : std::min(y - at[i].y, p.height - 1);
                    ASSERT_EQ(texel(x, y), own(sx, sy)) << "image " << i << " at " << x << "," << y;
                }
            // The smaller levels, where the image's side is a multiple of the level's step.
            for (uint32_t level = 1; level < ImageStore::AtlasLevels; ++level) {
                const uint32_t step = 1u << level;
                if (p.width % step || p.height % step) continue;
                const uint32_t lw = atlas.width >> level, pw = p.width >> level;
                for (uint32_t y = 0; y < (p.height >> level); ++y)
                    for (uint32_t x = 0; x < pw; ++x)
                        ASSERT_EQ(atlas.levels[level][size_t(at[i].y / step + y) * lw + at[i].x / step + x],
                                  p.levels[level][size_t(y) * pw + x])
                            << "image " << i << " level " << level;
            }
        }
    }
    // Too wide for the gutters, or too many to fit: no atlas.
    ImageStore::Pixels wide = Distinct(ImageStore::AtlasMaxSide - AtlasAlign, 4, 1);
    ImageStore::Pixels atlas;
    std::vector<ImageStore::Placement> at;
    EXPECT_FALSE(ImageStore::BuildAtlas({&wide}, atlas, at));
    ImageStore::Pixels big = Distinct(1024, 1024, 2);
    EXPECT_FALSE(ImageStore::BuildAtlas({&big, &big, &big, &big}, atlas, at));
}
}  // namespace
