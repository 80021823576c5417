// Every screen drawn by a real Direct3D 9 device into its back buffer, saved as
// PNG and checked by a few pixels; then a device Reset with each screen open,
// after which it draws again from textures made anew from the kept pixels.
// Also the image files through the system's decoder.
#include <gtest/gtest.h>

#include <d3dx9.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/frame_driver.h"
#include "fakes/fake_audio.h"
#include "platform/memory_count.h"
#include "render/d3d9_texture.h"
#include "render/frame_slice.h"
#include "render/gfx.h"
#include "render/image_store.h"
#include "screens/menu/calibration.h"
#include "screens/menu/catalogue.h"
#include "screens/menu/menu.h"
#include "screens/menu/menu_state.h"
#include "screens/play/playfield.h"
#include "screens/recorder/recorder.h"
#include "settings/settings.h"
#include "support/chart_doubles.h"
#include "support/device_call_counter.h"
#include "support/screen_state.h"
#include "support/temp_folder.h"

namespace {
constexpr UINT Width = 1280, Height = 720;

struct Rgb {
    int r, g, b;
};

// Stand-in art: solid images whose colours the pixel checks look for.
constexpr D3DCOLOR LandColour = 0xFF2040E0;   // blue
constexpr D3DCOLOR NoteColour = 0xFFE02020;   // red
constexpr D3DCOLOR NewNoteColour = 0xFF20E020;
constexpr D3DCOLOR GlyphColour = 0xFFE020E0;  // magenta
constexpr D3DCOLOR BackgroundColour = 0xFF283C50;
// A 1920x1080 image goes onto the device in 20 tiles, at least one per frame:
// it shows by the 21st frame that draws it.
constexpr int TileFrames = 20;

class ScreensTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shots_ = std::filesystem::current_path() / "screens-win64";
        std::filesystem::create_directories(shots_);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"PulsewickScreensTest";
        RegisterClassW(&wc);
        window_ = CreateWindowW(wc.lpszClassName, L"screens", WS_OVERLAPPEDWINDOW, 0, 0, Width, Height,
                                nullptr, nullptr, wc.hInstance, nullptr);
        params_.Windowed = TRUE;
        params_.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params_.BackBufferFormat = D3DFMT_X8R8G8B8;
        params_.BackBufferWidth = Width;
        params_.BackBufferHeight = Height;
        params_.hDeviceWindow = window_;
        // PW_SCREENS_EX=1: the same screens on a Direct3D 9Ex device, which has no managed pool.
        const char* ex = std::getenv("PW_SCREENS_EX");
        if (ex && *ex == '1') {
            IDirect3D9Ex* d3dEx = nullptr;
            IDirect3DDevice9Ex* deviceEx = nullptr;
            if (FAILED(Direct3DCreate9Ex(D3D_SDK_VERSION, &d3dEx))) return;
            d3d_ = d3dEx;
            if (SUCCEEDED(d3dEx->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_,
                                                D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params_, nullptr, &deviceEx)))
                device_ = deviceEx;
            return;
        }
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        if (d3d_)
            d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_,
                               D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params_, &device_);
    }
    static void TearDownTestSuite() {
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        DestroyWindow(window_);
    }

    ScreensTest() : folder_("win64") {}
    void SetUp() override {
        ASSERT_NE(device_, nullptr) << "no Direct3D 9 device";
        ChartDouble::Reset();
        ImageStore::Forget();  // every test writes its own image files
        ForgetPlayfieldObjects();
        LoadSettings();
        std::filesystem::create_directories("PulsewickAssets/maps");
    }
    void TearDown() override {
        // What a test made goes, as for a new device: a texture of the device's
        // own pool left alive would fail the next test's reset.
        DropPlayfieldDeviceObjects();
        DropMenuDeviceObjects();
        DropRecorderScreenDeviceObjects();
        // The catalogue watches the folders of the last list it made until a
        // list is made elsewhere; under Wine a watched folder cannot go.
        const std::filesystem::path here = std::filesystem::current_path();
        std::filesystem::current_path(here.parent_path());
        ScanCatalogue();
        std::filesystem::current_path(here);
    }

    static void MakeImage(const std::string& path, UINT w, UINT h, D3DCOLOR colour) {
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(D3DXCreateTexture(device_, w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &t), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < w; ++x) row[x] = colour;
        }
        t->UnlockRect(0);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const std::wstring wide = std::filesystem::path(path).wstring();
        ASSERT_EQ(D3DXSaveTextureToFileW(wide.c_str(), D3DXIFF_PNG, t, nullptr), D3D_OK);
        t->Release();
    }
    static void MakePlayfieldArt(D3DCOLOR noteColour) {
        const char* names[6] = {"PWSpinSlow", "PWArrowLeft", "PWArrowDown", "PWArrowUp", "PWArrowRight", "PWSpinQuick"};
        for (const char* n : names) {
            MakeImage(std::string("PulsewickAssets/") + n + ".png", 64, 64, noteColour);
            MakeImage(std::string("PulsewickAssets/") + n + "_Land.png", 64, 64, LandColour);
            MakeImage(std::string("PulsewickAssets/") + n + "_Flash.png", 64, 64, 0xFFFFFF00);
        }
        for (const char* j : {"Perfect", "Good", "Bad", "Miss"})
            MakeImage(std::string("PulsewickAssets/PWJudge") + j + ".png", 128, 32, 0xFF00E0E0);
        for (char c : std::string("0123456789X"))
            MakeImage(std::string("PulsewickAssets/PWNum") + c + ".png", 64, 96, GlyphColour);
        MakeImage("PulsewickAssets/PWBGFadeBottom.png", 8, 8, 0xFFFFFFFF);
    }

    // One host frame: clear to black, the screen draws, end of scene; then the
    // back buffer is saved as PNG and kept for pixel reads.
    template <typename Draw>
    void Frame(const char* shotName, Draw draw) {
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        draw();
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        ReadBack(shotName);
    }
    // Host frames with nothing read back.
    template <typename Draw>
    void Frames(int n, Draw draw) {
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
            ASSERT_EQ(device_->BeginScene(), D3D_OK);
            draw();
            ASSERT_EQ(device_->EndScene(), D3D_OK);
        }
    }
    // The back buffer saved as PNG and kept for pixel reads.
    void ReadBack(const char* shotName) {
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        const std::wstring file = (shots_ / (std::string(shotName) + ".png")).wstring();
        EXPECT_EQ(D3DXSaveSurfaceToFileW(file.c_str(), D3DXIFF_PNG, back, nullptr, nullptr), D3D_OK);
        IDirect3DSurface9* copy = nullptr;
        ASSERT_EQ(device_->CreateOffscreenPlainSurface(Width, Height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
        ASSERT_EQ(device_->GetRenderTargetData(back, copy), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        pixels_.assign(Width * Height, 0);
        for (UINT y = 0; y < Height; ++y)
            memcpy(&pixels_[y * Width], static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, Width * 4);
        copy->UnlockRect();
        copy->Release();
        back->Release();
    }
    Rgb At(int x, int y) const {
        const D3DCOLOR c = pixels_[static_cast<size_t>(y) * Width + static_cast<size_t>(x)];
        return {static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF)};
    }
    // The last frame read back against `expected`: no channel of any pixel more than 2 apart.
    void ExpectCloseTo(const std::vector<D3DCOLOR>& expected) const {
        int worst = 0;
        size_t differing = 0;
        for (size_t i = 0; i < pixels_.size(); ++i) {
            int d = 0;
            for (int shift : {0, 8, 16})
                d = std::max(d, std::abs(int((pixels_[i] >> shift) & 0xFF) - int((expected[i] >> shift) & 0xFF)));
            worst = std::max(worst, d);
            differing += d > 2;
        }
        EXPECT_LE(worst, 2) << differing << " pixels differ by more than 2";
    }
    static bool Near(Rgb a, Rgb b, int tolerance = 6) {
        return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
    }
    static Rgb Of(D3DCOLOR c) {
        return {static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF)};
    }
    // How many pixels of the rectangle satisfy the test.
    template <typename Test>
    int Count(int left, int top, int right, int bottom, Test test) const {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) n += test(At(x, y)) ? 1 : 0;
        return n;
    }

    // Where a texture the test keeps and draws itself lives: managed, or on a
    // 9Ex device (no managed pool) the device's own.
    static D3DPOOL KeptPool() { return D3D9Texture::TexturePool(device_); }
    // A texture written in system memory, as one the test can draw (it is let go).
    static IDirect3DTexture9* Kept(IDirect3DTexture9* written) {
        IDirect3DTexture9* kept = nullptr;
        D3DSURFACE_DESC desc{};
        written->GetLevelDesc(0, &desc);
        const DWORD levels = written->GetLevelCount();
        bool copied = SUCCEEDED(
            device_->CreateTexture(desc.Width, desc.Height, levels, 0, desc.Format, KeptPool(), &kept, nullptr));
        if (copied && KeptPool() == D3DPOOL_DEFAULT) {
            copied = SUCCEEDED(device_->UpdateTexture(written, kept));
        } else {
            for (DWORD level = 0; copied && level < levels; ++level) {  // a managed one is written in place
                D3DLOCKED_RECT from, to;
                written->GetLevelDesc(level, &desc);
                copied = SUCCEEDED(written->LockRect(level, &from, nullptr, D3DLOCK_READONLY)) &&
                         SUCCEEDED(kept->LockRect(level, &to, nullptr, 0));
                for (UINT y = 0; copied && y < desc.Height; ++y)
                    memcpy(static_cast<BYTE*>(to.pBits) + y * to.Pitch, static_cast<BYTE*>(from.pBits) + y * from.Pitch,
                           desc.Width * 4);
                written->UnlockRect(level);
                kept->UnlockRect(level);
            }
        }
        written->Release();
        if (!copied && kept) {
            kept->Release();
            kept = nullptr;
        }
        return kept;
    }

    // A device reset the way the reset detour does it.
    void ResetDevice(void (*release)(), void (*restore)()) {
        release();
        const HRESULT result = device_->Reset(&params_);
        restore();
        ASSERT_EQ(result, D3D_OK) << "something of the default pool was still alive";
    }

    static inline HWND window_ = nullptr;
    static inline IDirect3D9* d3d_ = nullptr;
    static inline IDirect3DDevice9* device_ = nullptr;
    static inline D3DPRESENT_PARAMETERS params_{};
    static inline std::filesystem::path shots_;
    std::vector<D3DCOLOR> pixels_;
    TempFolder folder_;
};

TEST_F(ScreensTest, PlayfieldDrawsFadeTargetsNotesAndScoreAndSurvivesAReset) {
    MakePlayfieldArt(NoteColour);
    auto& v = ChartDouble::State();
    v.songBeat = 4.0;
    v.notes = {{5.0, 1 << Left}, {6.0, 1 << Right}};  // one and two beats ahead
    v.score = 512;
    Frame("playfield", [] { DrawPlayfield(device_, 0.0f); });

    // Lane centres at 1280 x 720: 290 + 140 i; landing line at 560; 120 px per beat.
    const Rgb fade{195, 195, 195};  // white at alpha 195 over black
    EXPECT_TRUE(Near(At(40, 300), fade)) << At(40, 300).r;
    for (int lane = 0; lane < 6; ++lane)
        EXPECT_TRUE(Near(At(290 + 140 * lane, 560), Of(LandColour))) << "lane " << lane;
    EXPECT_TRUE(Near(At(430, 440), Of(NoteColour)));  // Left, one beat ahead
    EXPECT_TRUE(Near(At(850, 320), Of(NoteColour)));  // Right, two beats ahead
    EXPECT_TRUE(Near(At(430, 320), fade));
    // Score glyphs on y = 0.94 H around the middle.
    EXPECT_GT(Count(560, 670, 720, 690, [](Rgb p) { return Near(p, Of(GlyphColour)); }), 100);

    // Reset with the playfield open (no default-pool object is alive, or Reset
    // fails). The landing targets and the fade are kept; the notes were released
    // and their pixels had gone to their textures, so they are decoded again:
    // art changed meanwhile shows in them alone.
    ResetDevice(ReleasePlayfieldDeviceObjects, RestorePlayfieldDeviceObjects);
    MakePlayfieldArt(NewNoteColour);
    MakeImage("PulsewickAssets/PWArrowLeft_Land.png", 64, 64, 0xFF808080);
    Frame("playfield-after-reset", [] { DrawPlayfield(device_, 0.0f); });
    EXPECT_TRUE(Near(At(430, 440), Of(NewNoteColour)));
    EXPECT_TRUE(Near(At(430, 560), Of(LandColour)));
    EXPECT_TRUE(Near(At(40, 300), fade));
    EXPECT_GT(Count(560, 670, 720, 690, [](Rgb p) { return Near(p, Of(GlyphColour)); }), 100);
}

TEST_F(ScreensTest, SpritesFilterTrilinearAndGiveTheHostItsFiltersBack) {
    Gfx::Sprite* sprite = Gfx::MakeSprite(device_);
    ASSERT_NE(sprite, nullptr);
    const D3DSAMPLERSTATETYPE kinds[] = {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER};
    for (D3DSAMPLERSTATETYPE kind : kinds) device_->SetSamplerState(0, kind, D3DTEXF_POINT);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    Gfx::BeginSprite(sprite);
    DWORD inside[3] = {}, after[3] = {};
    for (int i = 0; i < 3; ++i) device_->GetSamplerState(0, kinds[i], &inside[i]);
    Gfx::EndSprite(sprite);
    for (int i = 0; i < 3; ++i) device_->GetSamplerState(0, kinds[i], &after[i]);
    device_->EndScene();
    reinterpret_cast<ID3DXSprite*>(sprite)->Release();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(inside[i], DWORD(D3DTEXF_LINEAR)) << "sampler state " << kinds[i] << " inside the batch";
        EXPECT_EQ(after[i], DWORD(D3DTEXF_POINT)) << "sampler state " << kinds[i] << " after the batch";
    }
}

// A big image is put on the device in tiles over several frames, then drawn
// as they are: it must look as one texture of it would, scaled and moved.
TEST_F(ScreensTest, BigImageShowsWhenItsTilesAreMadeAndLooksAsOneTexture) {
    constexpr UINT W = 1920, H = 1080;
    // Gradients, and a checker whose edges fall on the tiles' edges.
    IDirect3DTexture9* art = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device_, W, H, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &art), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(art->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < H; ++y) {
        auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        for (UINT x = 0; x < W; ++x)
            row[x] = D3DCOLOR_ARGB(255, x * 255 / (W - 1), y * 255 / (H - 1), ((x / 60 + y / 60) % 2) ? 220 : 30);
    }
    art->UnlockRect(0);
    ASSERT_EQ(D3DXSaveTextureToFileW(L"PulsewickAssets/big.png", D3DXIFF_PNG, art, nullptr), D3D_OK);
    art->Release();

    // The same image as one texture with every level, from the same pixels.
    const ImageStore::Pixels* pixels = nullptr;
    ASSERT_EQ(ImageStore::Find("PulsewickAssets/big.png", ImageStore::PathForm::Utf8, pixels),
              ImageStore::Status::Ready);  // no loader: decoded here
    IDirect3DTexture9* whole = nullptr;
    ASSERT_EQ(device_->CreateTexture(W, H, static_cast<UINT>(pixels->levels.size()), 0, D3DFMT_A8R8G8B8,
                                     D3DPOOL_SYSTEMMEM, &whole, nullptr), D3D_OK);
    for (UINT level = 0; level < pixels->levels.size(); ++level) {
        const UINT lw = std::max(1u, W >> level), lh = std::max(1u, H >> level);
        ASSERT_EQ(whole->LockRect(level, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < lh; ++y)
            memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, &pixels->levels[level][size_t(y) * lw], lw * 4);
        whole->UnlockRect(level);
    }
    whole = Kept(whole);
    ASSERT_NE(whole, nullptr);

    // The store keeps the pixels until the tiles hold all of the image.
    const int64_t held = MemoryCount::Held(MemoryCount::Kind::DecodedPixels);
    const auto bigBytes = static_cast<int64_t>(ImageStore::Bytes(*pixels));
    Gfx::Sprite* sprite = Gfx::MakeSprite(device_);
    Gfx::Texture* tiled = Gfx::LoadTexture(device_, "PulsewickAssets/big.png");
    ASSERT_TRUE(sprite && tiled);
    EXPECT_EQ(MemoryCount::Held(MemoryCount::Kind::DecodedPixels), held) << "the tiles still to make need them";
    struct Case {
        const char* name;
        Gfx::Transform2D transform;
        bool centred;
    };
    Gfx::Transform2D fit;  // as the menu's background at 1280 x 720
    fit.scaling = {float(Width) / W, float(Height) / H};
    Gfx::Transform2D turned;  // centred, smaller, moved by a fraction of a pixel
    turned.scaling = {0.41f, 0.37f};
    turned.translation = {640.3f, 360.6f};
    const Case cases[] = {{"fit", fit, false}, {"centred", turned, true}};
    const Gfx::Vec2 middle{W / 2.0f, H / 2.0f};
    const Rgb black{0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto draw = [&](bool viaTiles) {
            Gfx::BeginSprite(sprite);
            Gfx::SetTransform(sprite, c.transform);
            const D3DXVECTOR3 centre(middle.x, middle.y, 0.0f);
            if (viaTiles) Gfx::DrawImage(sprite, tiled, c.centred ? &middle : nullptr, Gfx::White);
            else reinterpret_cast<ID3DXSprite*>(sprite)->Draw(whole, nullptr, c.centred ? &centre : nullptr, nullptr, Gfx::White);
            Gfx::EndSprite(sprite);
        };
        if (&c == &cases[0]) {  // the first draws make the tiles, unseen; then it shows whole
            int making = 0;
            for (;; ++making) {
                ASSERT_LE(making, TileFrames) << "not shown by the 21st frame";
                Frame("big-making", [&] { draw(true); });
                if (Count(0, 0, Width, Height, [&](Rgb p) { return !Near(p, black, 0); }) != 0) break;
            }
            std::printf("shown at the frame after %d unseen\n", making);
            EXPECT_EQ(MemoryCount::Held(MemoryCount::Kind::DecodedPixels), held - bigBytes) << "let go once whole";
            const std::vector<D3DCOLOR> first = pixels_;
            Frame("big-shown", [&] { draw(true); });
            EXPECT_TRUE(first == pixels_) << "the first frame that showed it showed all of it";
        }
        Frame("big-whole", [&] { draw(false); });
        const std::vector<D3DCOLOR> expected = pixels_;
        Frame("big-tiled", [&] { draw(true); });
        ExpectCloseTo(expected);
        EXPECT_GT(Count(0, 0, Width, Height, [&](Rgb p) { return !Near(p, black, 0); }), 100000) << "drawn at all";
    }
    Gfx::ReleaseTexture(tiled);
    whole->Release();
    reinterpret_cast<ID3DXSprite*>(sprite)->Release();
}

// Small images drawn from one shared texture, each from the level their scale
// samples, look as each drawn from its own texture with every level, and a
// run of them is one draw.
TEST_F(ScreensTest, ImagesOfASetLookAsTheirOwnTexturesAndARunIsOneDraw) {
    // Gradients, a checker and soft alpha, different in each image, sizes as
    // the glyphs' and one odd.
    struct Art {
        const char* path;
        UINT w, h;
    };
    const Art arts[] = {{"PulsewickAssets/set-a.png", 256, 256},
                        {"PulsewickAssets/set-b.png", 256, 256},
                        {"PulsewickAssets/set-c.png", 200, 120}};
    for (const Art& a : arts) {
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(D3DXCreateTexture(device_, a.w, a.h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &t), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
        const UINT salt = static_cast<UINT>(&a - arts) * 70;
        for (UINT y = 0; y < a.h; ++y) {
            auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < a.w; ++x)
                row[x] = D3DCOLOR_ARGB((x * 3 + y) % 256, (x * 255 / a.w + salt) % 256, y * 255 / a.h,
                                       ((x / 16 + y / 16) % 2) ? 230 : 20);
        }
        t->UnlockRect(0);
        const std::wstring wide = std::filesystem::path(a.path).wstring();
        ASSERT_EQ(D3DXSaveTextureToFileW(wide.c_str(), D3DXIFF_PNG, t, nullptr), D3D_OK);
        t->Release();
    }
    Gfx::Sprite* sprite = Gfx::MakeSprite(device_);
    const char* paths[] = {arts[0].path, arts[1].path, arts[2].path};
    Gfx::Texture* own[3] = {};
    for (int i = 0; i < 3; ++i) own[i] = Gfx::LoadTexture(device_, paths[i]);  // no loader: decoded here
    Gfx::Texture* views[3] = {};
    bool pending[3] = {true, true, true};
    Gfx::LoadTextureSet(device_, paths, 3, 0.21f, views, pending);
    ASSERT_TRUE(sprite && own[0] && own[1] && own[2]);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(views[i], nullptr) << i;
        EXPECT_FALSE(pending[i]);
        EXPECT_EQ(Gfx::GetTextureSize(views[i]).width, arts[i].w) << "sized as the image";
        EXPECT_EQ(Gfx::GetTextureSize(views[i]).height, arts[i].h);
    }

    // A row as the score and combo draw theirs: anchored left at half height,
    // at each scale the playfield uses, moved by fractions of a pixel.
    auto row = [&](Gfx::Texture* const* images) {
        Gfx::BeginSprite(sprite);
        const float scales[] = {0.21f, 0.18f, 0.168f};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 9; ++k) {
                Gfx::Texture* image = images[(k + r) % 3];
                const Gfx::Size size = Gfx::GetTextureSize(image);
                Gfx::Transform2D t;
                t.scaling = {scales[r], scales[r]};
                t.translation = {100.0f + 55.3f * static_cast<float>(k), 150.0f + 180.7f * static_cast<float>(r)};
                Gfx::SetTransform(sprite, t);
                const Gfx::Vec2 anchor{0.0f, static_cast<float>(size.height) / 2.0f};
                Gfx::DrawImage(sprite, image, &anchor, Gfx::White);
            }
        Gfx::EndSprite(sprite);
    };
    Frame("set-own", [&] { row(own); });
    const std::vector<D3DCOLOR> expected = pixels_;
    int draws = 0;
    Frame("set-views", [&] {
        DeviceCallCounter counter(device_);
        row(views);
        draws = DeviceCallCounter::draws;
    });
    EXPECT_EQ(draws, 1);
    ExpectCloseTo(expected);
    EXPECT_GT(Count(0, 0, Width, Height, [](Rgb p) { return p.r + p.g + p.b > 0; }), 10000) << "drawn at all";

    // The shared texture lives until its last view goes.
    Gfx::ReleaseTexture(views[0]);
    Gfx::ReleaseTexture(views[2]);
    Frame("set-one-left", [&] {
        Gfx::BeginSprite(sprite);
        Gfx::SetTransform(sprite, Gfx::Transform2D{});
        Gfx::DrawImage(sprite, views[1], nullptr, Gfx::White);
        Gfx::EndSprite(sprite);
    });
    EXPECT_GT(Count(0, 0, 256, 256, [](Rgb p) { return p.r + p.g + p.b > 0; }), 10000);
    Gfx::ReleaseTexture(views[1]);
    for (Gfx::Texture* t : own) Gfx::ReleaseTexture(t);
    reinterpret_cast<ID3DXSprite*>(sprite)->Release();
}

// Images too big to share one texture of at most 2048 x 2048 each get their own.
TEST_F(ScreensTest, ASetTooBigForOneTextureGivesEachImageItsOwn) {
    const D3DCOLOR colours[5] = {0xFFE02020, 0xFF20E020, 0xFF2020E0, 0xFFE0E020, 0xFF20E0E0};
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back("PulsewickAssets/big-set-" + std::to_string(i) + ".png");
        MakeImage(files.back(), 1000, 1000, colours[i]);
    }
    const char* paths[5];
    for (int i = 0; i < 5; ++i) paths[i] = files[i].c_str();
    Gfx::Texture* views[5] = {};
    bool pending[5] = {};
    Gfx::LoadTextureSet(device_, paths, 5, 1.0f, views, pending);
    Gfx::Sprite* sprite = Gfx::MakeSprite(device_);
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(views[i], nullptr) << i;
        auto draw = [&] {
            Gfx::BeginSprite(sprite);
            Gfx::SetTransform(sprite, Gfx::Transform2D{});
            Gfx::DrawImage(sprite, views[i], nullptr, Gfx::White);
            Gfx::EndSprite(sprite);
        };
        // Each as big as it is goes onto the device in tiles, as any big image.
        for (int making = 0; !Gfx::IsWhole(views[i]); ++making) {
            ASSERT_LE(making, TileFrames) << i;
            Frames(1, draw);
        }
        Frame("big-set", draw);
        EXPECT_TRUE(Near(At(500, 500), Of(colours[i]))) << i;
        Gfx::ReleaseTexture(views[i]);
    }
    reinterpret_cast<ID3DXSprite*>(sprite)->Release();
}

// A big image that lives until a reset goes onto the device at its first
// draw: drawn seen, it shows in that very frame; drawn unseen, it is there for
// the next. In an overlay frame a second big copy
// waits for the next frame when the slice is spent. One released before any
// draw leaves nothing in the device's pool.
TEST_F(ScreensTest, ABigImageOfTheDevicesOwnPoolGoesOverAtItsFirstDraw) {
    constexpr D3DCOLOR Colour = 0xFF00E0E0, SetColour = 0xFFE0E020;
    MakeImage("PulsewickAssets/wide.png", 512, 128, Colour);  // 340 KB with its levels
    MakeImage("PulsewickAssets/small.png", 128, 64, Colour);
    std::vector<std::string> files;
    for (int i = 0; i < 11; ++i) {
        files.push_back("PulsewickAssets/glyph-" + std::to_string(i) + ".png");
        MakeImage(files.back(), 256, 256, SetColour);
    }
    const auto untilReset = Gfx::Lifetime::UntilReset;
    Gfx::Sprite* sprite = Gfx::MakeSprite(device_);
    Gfx::Texture* seen = Gfx::LoadTexture(device_, "PulsewickAssets/wide.png", nullptr, untilReset);
    Gfx::Texture* unseen = Gfx::LoadTexture(device_, "PulsewickAssets/wide.png", nullptr, untilReset);
    Gfx::Texture* small = Gfx::LoadTexture(device_, "PulsewickAssets/small.png", nullptr, untilReset);
    Gfx::Texture* kept = Gfx::LoadTexture(device_, "PulsewickAssets/wide.png");
    Gfx::Texture* neverDrawn = Gfx::LoadTexture(device_, "PulsewickAssets/wide.png", nullptr, untilReset);
    const char* paths[11];
    for (int i = 0; i < 11; ++i) paths[i] = files[i].c_str();
    Gfx::Texture* views[11] = {};
    bool pending[11] = {};
    Gfx::LoadTextureSet(device_, paths, 11, 0.21f, views, pending, untilReset);  // one sheet of 700 KB
    ASSERT_TRUE(sprite && seen && unseen && small && kept && neverDrawn && views[0] && views[10]);
    EXPECT_FALSE(Gfx::IsWhole(seen));
    EXPECT_FALSE(Gfx::IsWhole(unseen));
    EXPECT_FALSE(Gfx::IsWhole(views[3]));
    EXPECT_TRUE(Gfx::IsWhole(small)) << "a small one goes over at once";
    EXPECT_TRUE(Gfx::IsWhole(kept)) << "a managed one is whole at once";

    auto draw = [&](Gfx::Texture* texture, uint32_t colour, float x, float y = 0.0f) {
        Gfx::BeginSprite(sprite);
        Gfx::Transform2D t;
        t.translation = {x, y};
        Gfx::SetTransform(sprite, t);
        Gfx::DrawImage(sprite, texture, nullptr, colour);
        Gfx::EndSprite(sprite);
    };
    Frame("first-draws", [&] {
        draw(seen, Gfx::White, 0.0f);
        draw(unseen, Gfx::White & 0x00FFFFFFu, 600.0f);
        draw(views[10], Gfx::White, 0.0f, 300.0f);
    });
    EXPECT_TRUE(Near(At(256, 100), Of(Colour))) << "shown in the frame of its first draw";
    EXPECT_TRUE(Near(At(128, 428), Of(SetColour))) << "the sheet's view too";
    EXPECT_TRUE(Near(At(856, 64), Of(0xFF000000))) << "unseen";
    EXPECT_TRUE(Gfx::IsWhole(seen) && Gfx::IsWhole(unseen));
    for (Gfx::Texture* view : views) EXPECT_TRUE(Gfx::IsWhole(view)) << "one sheet for all of them";
    Frame("unseen-then-seen", [&] { draw(unseen, Gfx::White, 600.0f); });
    EXPECT_TRUE(Near(At(856, 64), Of(Colour)));

    // The slice spent: one level goes over a frame, the first image's before
    // the second's, and neither is drawn until all of it is there.
    constexpr int Levels = 10;  // of 512 x 128
    Gfx::Texture* first = Gfx::LoadTexture(device_, "PulsewickAssets/wide.png", nullptr, untilReset);
    Gfx::Texture* second = Gfx::LoadTexture(device_, "PulsewickAssets/wide.png", nullptr, untilReset);
    int firstWholeAt = 0, secondWholeAt = 0;
    for (int frame = 1; frame <= 3 * Levels && !secondWholeAt; ++frame) {
        FrameSlice::Start();
        while (FrameSlice::LeftMs() >= 0.0) {
        }
        Frame("spent-slice", [&] {
            draw(first, Gfx::White, 0.0f);
            draw(second, Gfx::White, 600.0f);
        });
        FrameSlice::End();
        if (!firstWholeAt && Gfx::IsWhole(first)) firstWholeAt = frame;
        if (!secondWholeAt && Gfx::IsWhole(second)) secondWholeAt = frame;
        EXPECT_EQ(Near(At(256, 100), Of(Colour)), firstWholeAt != 0) << "frame " << frame;
        EXPECT_EQ(Near(At(856, 64), Of(Colour)), secondWholeAt != 0) << "frame " << frame;
    }
    EXPECT_EQ(firstWholeAt, Levels);
    EXPECT_EQ(secondWholeAt, 2 * Levels);
    Frame("spent-slice-whole", [&] {
        draw(first, Gfx::White, 0.0f);
        draw(second, Gfx::White, 600.0f);
    });
    EXPECT_TRUE(Near(At(256, 100), Of(Colour)) && Near(At(856, 64), Of(Colour)));
    for (Gfx::Texture* t : {first, second}) Gfx::ReleaseTexture(t);

    for (Gfx::Texture* t : {seen, unseen, small, kept, neverDrawn}) Gfx::ReleaseTexture(t);
    for (Gfx::Texture* view : views) Gfx::ReleaseTexture(view);
    reinterpret_cast<ID3DXSprite*>(sprite)->Release();
    ResetDevice([] {}, [] {});
}

TEST_F(ScreensTest, MenuDrawsBackgroundTitleAndListAndSurvivesAReset) {
    MakeImage("PulsewickAssets/PWBGFade.png", 1920, 1080, BackgroundColour);
    TempFolder::Write("PulsewickAssets/maps/song.json", R"({"title": "Song", "artist": "Band"})");
    ForgetMenuState();
    UpdateMenu(0.0f);
    // The 1920x1080 background goes onto the device in tiles, over the first
    // frames; the text is there from the first.
    Frame("menu-first-frame", [] { DrawMenu(device_); });
    auto green = [](Rgb p) { return p.g > 200 && p.r < 80 && p.b < 80; };
    EXPECT_GT(Count(100, 80, 400, 120, green), 30) << "title text in its rectangle";
    Frames(TileFrames - 1, [] { DrawMenu(device_); });
    Frame("menu-top", [] { DrawMenu(device_); });
    EXPECT_GT(Count(100, 80, 400, 120, green), 30);
    EXPECT_EQ(Count(500, 80, 1280, 120, green), 0);
    EXPECT_TRUE(Near(At(1200, 650), Of(BackgroundColour)));

    ResetDevice(ReleaseMenuDeviceObjects, RestoreMenuDeviceObjects);
    // Released at the reset, its pixels gone to the texture: decoded again.
    constexpr D3DCOLOR NewBackground = 0xFF503C28;
    MakeImage("PulsewickAssets/PWBGFade.png", 1920, 1080, NewBackground);
    ASSERT_TRUE(ScanCatalogue());
    menuState.page = BeatmapList;
    UpdateMenu(0.0f);
    Frames(TileFrames, [] { DrawMenu(device_); });
    Frame("menu-list", [] { DrawMenu(device_); });
    EXPECT_GT(Count(100, 80, 800, 120, green), 30);
    EXPECT_TRUE(Near(At(1200, 650), Of(NewBackground)));
    auto amber = [](Rgb p) { return p.r > 150 && p.g > 90 && p.g < 150 && p.b < 80; };
    EXPECT_GT(Count(100, 140, 700, 190, amber), 20) << "the selected row in amber";
}

// The host's end-of-scene code as the frame driver calls it: the device's own
// method, each result kept.
std::vector<HRESULT> hostEndSceneResults;
HRESULT PW_STDCALL DeviceEndScene(IDirect3DDevice9* device) {
    const HRESULT result = device->EndScene();
    hostEndSceneResults.push_back(result);
    return result;
}

TEST_F(ScreensTest, FrameDriverDrawsInASceneOfItsOwnOnlyAfterTheHostsSceneEndedCleanly) {
    MakeImage("PulsewickAssets/PWBGFade.png", 1920, 1080, BackgroundColour);
    ForgetMenuState();
    SetOverlayMode(Menu);
    hostEndScene = DeviceEndScene;
    auto green = [](Rgb p) { return p.g > 200 && p.r < 80 && p.b < 80; };

    // The host's frame: its scene, then its end-of-scene, which is the driver.
    hostEndSceneResults.clear();
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(FrameDriver(device_), D3D_OK);
    // Two balanced scenes: the host's, then the overlay's, which held the menu.
    EXPECT_EQ(hostEndSceneResults, (std::vector<HRESULT>{D3D_OK, D3D_OK}));
    ReadBack("frame-driver-menu");
    EXPECT_GT(Count(100, 80, 400, 120, green), 30) << "the menu was drawn";

    // A host end-of-scene without a scene fails: its result goes back, and the
    // overlay neither draws nor leaves a scene open.
    hostEndSceneResults.clear();
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    EXPECT_EQ(FrameDriver(device_), D3DERR_INVALIDCALL);
    EXPECT_EQ(hostEndSceneResults, (std::vector<HRESULT>{D3DERR_INVALIDCALL}));
    ReadBack("frame-driver-host-failed");
    EXPECT_EQ(Count(0, 0, Width, Height, [](Rgb p) { return p.r || p.g || p.b; }), 0);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    SetOverlayMode(Off);
}

TEST_F(ScreensTest, CalibrationPageDrawsItsTitleTheTapsResultAndItsKeys) {
    MakeImage("PulsewickAssets/PWBGFade.png", 1920, 1080, BackgroundColour);
    ForgetMenuState();
    menuState.page = CalibrationPage;
    Calibration::Start();
    for (double at : {0.53, 1.01, 1.52}) {  // three taps, 20 ms late on average
        FakeAudio::SetSongPosition(at);
        ChartDouble::State().pressed = 1 << Down;
        UpdateMenu(0.0f);
        ChartDouble::State().pressed = 0;
        UpdateMenu(0.0f);
    }
    ASSERT_EQ(Calibration::GetResult().taps, 3);
    Frame("menu-calibration", [] { DrawMenu(device_); });
    auto green = [](Rgb p) { return p.g > 200 && p.r < 80 && p.b < 80; };
    auto white = [](Rgb p) { return p.r > 220 && p.g > 220 && p.b > 220; };
    auto grey = [](Rgb p) { return p.r > 120 && p.r < 200 && std::abs(p.r - p.g) < 12 && std::abs(p.r - p.b) < 12; };
    EXPECT_GT(Count(100, 80, 800, 120, green), 30) << "the page's title";
    EXPECT_GT(Count(120, 150, 900, 180, white), 100) << "what to do";
    EXPECT_GT(Count(120, 200, 900, 230, white), 100) << "taps, offset and spread";
    EXPECT_GT(Count(120, 240, 900, 320, grey), 100) << "the saved offset and the keys";
    EXPECT_EQ(Count(0, 140, 110, 330, white), 0);
    Calibration::Stop();
    menuState.page = TopMenu;
}

TEST_F(ScreensTest, RecorderScreenDrawsWhiteTextAndSurvivesAReset) {
    auto white = [](Rgb p) { return p.r > 220 && p.g > 220 && p.b > 220; };
    Frame("recorder", [] { DrawRecorderScreen(device_); });
    const int inside = Count(100, 80, 700, 500, white);
    EXPECT_GT(inside, 500);
    EXPECT_EQ(Count(0, 0, 90, Height, white), 0);
    ResetDevice(ReleaseRecorderScreenDeviceObjects, RestoreRecorderScreenDeviceObjects);
    Frame("recorder-after-reset", [] { DrawRecorderScreen(device_); });
    EXPECT_EQ(Count(100, 80, 700, 500, white), inside);
}
// The screens break and place their lines by Gfx::TextWidth: a line measured
// ends where its drawn pixels end, in the recorder's font and the menu's.
TEST_F(ScreensTest, TextWidthIsWhereTheDrawnLineEnds) {
    auto lit = [](Rgb p) { return p.r > 60 || p.g > 60 || p.b > 60; };
    for (int height : {20, 22}) {
        Gfx::Font* font = Gfx::MakeFont(device_, height, "");
        Gfx::Sprite* sprite = Gfx::MakeSprite(device_);
        ASSERT_NE(font, nullptr);
        ASSERT_NE(sprite, nullptr);
        for (const char* line : {"Please make sure your beatmap recording settings are correct (Pulsewick.ini):",
                                 "Tempo: 120 BPM", "3 / 12", "W"}) {
            SCOPED_TRACE(line);
            const int32_t width = Gfx::TextWidth(font, line);
            Frame("text-width", [&] {
                Gfx::BeginSprite(sprite);
                Gfx::DrawLabel(font, sprite, line, {100, 100, 1200, 140}, Gfx::White);
                Gfx::EndSprite(sprite);
            });
            int right = 0;
            for (int y = 95; y < 145; ++y)
                for (int x = 100; x < static_cast<int>(Width); ++x)
                    if (lit(At(x, y))) right = std::max(right, x + 1);
            EXPECT_GT(width, 0);
            EXPECT_NEAR(right, 100 + width, 3) << "drawn to x = " << right << ", measured " << width;
        }
        Gfx::ReleaseFont(font);
        Gfx::ReleaseSprite(sprite);
    }
    EXPECT_EQ(Gfx::TextWidth(nullptr, "no font"), 0);
}

TEST_F(ScreensTest, ImageFilesDecodeThroughTheSystemDecoderByEitherPathForm) {
    using ImageStore::PathForm;
    const std::string japanese = "PulsewickAssets/\xE7\x94\xBB\xE5\x83\x8F.png";  // UTF-8
    MakeImage("PulsewickAssets/plain.png", 5, 3, 0x80FF2010);  // half transparent: alpha is kept
    std::filesystem::copy_file("PulsewickAssets/plain.png", std::filesystem::path(L"PulsewickAssets/\u753B\u50CF.png"));
    TempFolder::Write("PulsewickAssets/broken.png", "\x89PNG\r\n\x1a\n not really");
    struct Case {
        std::string path;
        PathForm form;
        bool decodes;
    };
    const Case cases[] = {
        {"PulsewickAssets/plain.png", PathForm::Utf8, true},
        {"PulsewickAssets/plain.png", PathForm::Ansi, true},
        {japanese, PathForm::Utf8, true},
        {"PulsewickAssets/missing.png", PathForm::Utf8, false},
        {"PulsewickAssets/broken.png", PathForm::Utf8, false},
        {"PulsewickAssets/maps", PathForm::Utf8, false},  // a folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ImageStore::Pixels p;
        ASSERT_EQ(ImageStore::DecodeImageFile(c.path, c.form, p), c.decodes);
        if (!c.decodes) continue;
        EXPECT_EQ(p.width, 5u);
        EXPECT_EQ(p.height, 3u);
        ASSERT_EQ(p.levels.size(), 1u);
        for (uint32_t v : p.levels[0]) EXPECT_EQ(v, 0x80FF2010u);
    }
    // A texture from them, all levels, and what the loader saves the game's thread
    // (figures printed, not judged): the menu background through D3DX on the
    // device as before, against the system decoder and a copy.
    MakeImage("PulsewickAssets/big.png", 1920, 1080, BackgroundColour);
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    const auto t0 = Clock::now();
    IDirect3DTexture9* old = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileExA(device_, "PulsewickAssets/big.png", D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2,
                                           D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, KeptPool(), D3DX_DEFAULT, D3DX_DEFAULT,
                                           0, nullptr, nullptr, &old), D3D_OK);
    const auto t1 = Clock::now();
    ImageStore::Pixels big;
    ASSERT_TRUE(ImageStore::DecodeImageFile("PulsewickAssets/big.png", PathForm::Ansi, big));
    const auto t2 = Clock::now();
    ImageStore::BuildMipLevels(big);
    const auto t3 = Clock::now();
    Gfx::Texture* made = Gfx::LoadTextureAnsi(device_, "PulsewickAssets/big.png");  // no loader: decodes here
    const auto t4 = Clock::now();
    Gfx::Texture* again = Gfx::LoadTextureAnsi(device_, "PulsewickAssets/big.png");  // kept pixels: copies only
    const auto t5 = Clock::now();
    ASSERT_NE(made, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Gfx::GetTextureSize(again).width, 1920u);
    EXPECT_EQ(Gfx::GetTextureSize(again).height, 1080u);
    ASSERT_EQ(big.levels.size(), old->GetLevelCount());
    EXPECT_EQ(big.levels.back().size(), 1u);
    EXPECT_EQ(big.levels[3][0], uint32_t(BackgroundColour));
    std::printf("1920x1080 PNG: D3DX from file on the device %.1f ms; system decoder %.1f ms + levels %.1f ms "
                "(off the game's thread); handle from kept pixels %.2f ms (first, with decoding: %.1f ms)\n",
                ms(t0, t1), ms(t1, t2), ms(t2, t3), ms(t4, t5), ms(t3, t4));
    old->Release();
    Gfx::ReleaseTexture(made);
    Gfx::ReleaseTexture(again);

    // The menu's first frame with its background decoded: what is left of it.
    MakeImage("PulsewickAssets/PWBGFade.png", 1920, 1080, BackgroundColour);
    const ImageStore::Pixels* background = nullptr;
    ASSERT_EQ(ImageStore::Find(MenuBackgroundFile, PathForm::Ansi, background), ImageStore::Status::Ready);
    const auto f0 = Clock::now();
    Gfx::Font* font = Gfx::MakeFont(device_, 22, GetSettings().FallbackFont.c_str());
    const auto f1 = Clock::now();
    ForgetMenuState();
    UpdateMenu(0.0f);
    std::vector<double> menuFrames;
    Frames(TileFrames + 1, [&] {
        const auto m0 = Clock::now();
        DrawMenu(device_);
        menuFrames.push_back(ms(m0, Clock::now()));
    });
    Frame("menu-shown", [&] {
        const auto m0 = Clock::now();
        DrawMenu(device_);
        menuFrames.push_back(ms(m0, Clock::now()));
    });
    EXPECT_TRUE(Near(At(1200, 650), Of(BackgroundColour)));
    const double worstMaking = *std::max_element(menuFrames.begin() + 1, menuFrames.begin() + TileFrames);
    std::printf("a font (two faces) %.1f ms; the menu's first frame %.1f ms (font, sprite, text, the first tiles), "
                "worst while the tiles are made %.1f ms, the first frame that shows them all %.1f ms, "
                "then %.1f ms\n", ms(f0, f1), menuFrames[0], worstMaking, menuFrames[TileFrames],
                menuFrames.back());
    EXPECT_NE(font, nullptr);  // left to the process's end: the drawing layer has no font release
}
}  // namespace
