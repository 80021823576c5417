// Recording fake of the drawing layer: answers like a device that always
// works (unless told otherwise) and logs every call.
#include "render/fake/gfx_fake.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "render/image_store.h"

namespace Gfx {
// `lost` is set both by a lost device and by a release, and only OnResetDevice or GfxFake::Reset
// clears it.
struct Font { int id; int height = 0; bool lost = false; };
struct Sprite { int id; bool lost = false; bool inBatch = false; };
struct Texture {
    int id;
    std::string path;
    Size size;
    bool released = false;
    Lifetime life = Lifetime::ThroughResets;
    bool waiting = false;  // not on the device until its first draw
};
}  // namespace Gfx

namespace {
// The settings a test makes and what the fake has noted, all put back to these defaults by one
// assignment in GfxFake::Reset. None of it is under `filesLock`, which guards `files` alone.
struct State {
    bool canDraw = true;
    Gfx::Size viewport{1920, 1080};
    bool fontsFail = false;
    bool spritesFail = false;
    std::vector<GfxFake::Call> calls;
    bool recording = true;
    uint64_t callCount = 0;
    int misuses = 0;
    bool beginSceneFails = false;
    bool inScene = false;
    bool aimedAtBackBuffer = false;
    std::chrono::microseconds makeCost{0};
    int sets = 0;         // LoadTextureSet calls so far
    int lastSetMade = 0;  // the set whose texture was made last (0: none)
};
State state;
// The image files as the store's decoder sees them: read on the loader thread.
// Never destroyed, like the system's own decoder: a process may exit with the
// loader inside a decoding (or held in one), after our static destructors ran.
struct Files {
    // The size of any image without an entry in `sizes`.
    Gfx::Size defaultSize{128, 128};
    std::map<std::string, Gfx::Size> sizes;
    std::set<std::string> missing;
    // Paths whose decoding blocks until HoldDecoding lets them go.
    std::set<std::string> held;
    std::map<std::string, int> decodes;
    // Paths whose textures start out waiting, so that IsWhole is false until DrawImage has used
    // them.
    std::set<std::string> overAtFirstDraw;
};
std::mutex& filesLock = *new std::mutex;
std::condition_variable& filesChanged = *new std::condition_variable;
Files& files = *new Files;
// Objects are never freed, so a screen that still holds one after a Reset
// holds a valid (if stale) handle.
std::deque<Gfx::Font> fonts;
// A deque does not move its elements when it grows at the end, so the pointers handed out stay
// valid while more objects are made.
std::deque<Gfx::Sprite> sprites;
std::deque<Gfx::Texture> textures;
// One count for fonts, sprites and textures, so an id names a single object among all three. It
// starts at 1 because 0 stands for no object, and Reset does not rewind it.
int nextId = 1;

// Stamps the call with whether a scene was open, so callers need not fill that in.
void Log(GfxFake::Call call) {
    call.inScene = state.inScene;
    state.calls.push_back(std::move(call));
}

// Counts the call; true when its details are to be logged.
bool Logging() {
    // Counted before the recording switch is looked at, so CallCount goes on rising while the log
    // stands still.
    ++state.callCount;
    return state.recording;
}

GfxFake::Call Make(GfxFake::Op op, int object) {
    GfxFake::Call call;
    call.op = op;
    call.object = object;
    return call;
}

// The one path behind every texture load. It asks the image store for the pixels and makes a
// texture only when they are there; otherwise it returns null. The call is logged either way, with
// object 0 when no texture was made.
Gfx::Texture* Load(GfxFake::Op op, const char* path, bool* pending, Gfx::Lifetime life, int set = 0,
                   float largestScale = 0, Gfx::Size fit = {}) {
    // Set 0 means a load on its own, for which the scale is not used to leave out levels.
    const uint32_t unsampled = set ? ImageStore::LevelsUnsampled(largestScale) : 0;
    GfxFake::Call call = Make(op, 0);
    call.text = path;
    call.set = set;
    call.largestScale = largestScale;
    call.life = life;
    const ImageStore::Pixels* image = nullptr;
    const ImageStore::PathForm form =
        op == GfxFake::Op::LoadTextureAnsi ? ImageStore::PathForm::Ansi : ImageStore::PathForm::Utf8;
    // One side of `fit` is enough to choose the window's fit, and it then replaces the level count
    // worked out above.
    const ImageStore::Fit storeFit =
        fit.width || fit.height ? ImageStore::WindowFit(fit.width, fit.height) : ImageStore::Fit{0, 0, unsampled};
    const auto status = ImageStore::Find(path, form, image, storeFit);
    if (pending) *pending = status == ImageStore::Status::Pending;
    Gfx::Texture* texture = nullptr;
    if (image) {
        // A set pays the cost once, at its first texture made. With a cost of 2 ms, a set of three
        // ready images sleeps 2 ms in all, while three loads on their own sleep 6 ms.
        if (state.makeCost.count() > 0 && (set == 0 || set != state.lastSetMade))
            std::this_thread::sleep_for(state.makeCost);
        state.lastSetMade = set;
        // Drawn and sized as the whole image, as the device's would be.
        bool waiting = false;
        {
            // The loader thread uses `files` too, so the lock is held for the lookup alone.
            std::lock_guard<std::mutex> lock(filesLock);
            waiting = files.overAtFirstDraw.count(path) > 0;
        }
        textures.push_back({nextId++, path,
                            {image->fileWidth ? image->fileWidth : image->width,
                             image->fileHeight ? image->fileHeight : image->height},
                            false,
                            life,
                            waiting});
        texture = &textures.back();
        call.object = texture->id;
        ImageStore::Take(path, form, storeFit);  // the texture holds the image now, as the device's would
    }
    if (Logging()) Log(std::move(call));
    return texture;
}

// A draw needs an open batch on a sprite that is not lost. Breaking both rules at once still
// counts as one misuse.
void CheckDraw(Gfx::Sprite* sprite) {
    if (!sprite->inBatch || sprite->lost) ++state.misuses;
}
}  // namespace

namespace Gfx {

bool CanDraw(HostDevice*) { return state.canDraw; }

bool BeginScene(HostDevice*) {
    // A failure told to the fake leaves no trace: no scene is opened and no call is counted or
    // logged.
    if (state.beginSceneFails) return false;
    if (state.inScene) ++state.misuses;
    state.inScene = true;
    if (Logging()) Log(Make(GfxFake::Op::BeginScene, 0));
    return true;
}
bool AimAtBackBuffer(HostDevice*, SavedTarget& saved) {
    saved = {};
    // Aiming again before RestoreTarget is a misuse, but still succeeds.
    if (state.aimedAtBackBuffer) ++state.misuses;
    saved.aimed = state.aimedAtBackBuffer = true;
    return true;
}
void RestoreTarget(HostDevice*, SavedTarget& saved) {
    // `saved` is cleared on the way out, so a second restore with the same one does nothing.
    if (!saved.aimed) return;
    state.aimedAtBackBuffer = false;
    saved = {};
}
Size GetViewportSize(HostDevice*) { return state.viewport; }

Font* MakeFont(HostDevice*, int height, const char*) {
    // The call is built first and gets its object only on success, so a failed make shows in the
    // log with object 0.
    GfxFake::Call call = Make(GfxFake::Op::MakeFont, 0);
    call.height = height;
    Font* font = nullptr;
    if (!state.fontsFail) {
        fonts.push_back({nextId++, height});
        font = &fonts.back();
        call.object = font->id;
    }
    if (Logging()) Log(std::move(call));
    return font;
}

Sprite* MakeSprite(HostDevice*) {
    GfxFake::Call call = Make(GfxFake::Op::MakeSprite, 0);
    Sprite* sprite = nullptr;
    if (!state.spritesFail) {
        sprites.push_back({nextId++});
        sprite = &sprites.back();
        call.object = sprite->id;
    }
    if (Logging()) Log(std::move(call));
    return sprite;
}

Texture* LoadTexture(HostDevice*, const char* path, bool* pending, Lifetime life) {
    return Load(GfxFake::Op::LoadTexture, path, pending, life);
}
Texture* LoadTextureAnsi(HostDevice*, const char* path, bool* pending, Size fit, Lifetime life) {
    return Load(GfxFake::Op::LoadTextureAnsi, path, pending, life, 0, 0, fit);
}

void LoadTextureSet(HostDevice*, const char* const* paths, size_t count, float largestScale, Texture** views,
                    bool* pending, Lifetime life) {
    // Each call takes a new number, starting at 1, so a set is never mistaken for a load on its
    // own. Images still pending and asked for again later belong to the later set.
    const int set = ++state.sets;
    for (size_t i = 0; i < count; ++i)
        views[i] = Load(GfxFake::Op::LoadTexture, paths[i], &pending[i], life, set, largestScale);
}

// False for null and for a texture whose image has not been drawn yet. Asking about a released one
// is answered, but counts as a misuse.
bool IsWhole(const Texture* texture) {
    if (!texture) return false;
    if (texture->released) ++state.misuses;
    return !texture->waiting;
}

Size GetTextureSize(const Texture* texture) {
    if (!texture) return {};
    if (texture->released) ++state.misuses;
    return texture->size;
}

void BeginSprite(Sprite* sprite) {
    if (!sprite) return;
    if (sprite->inBatch || sprite->lost) ++state.misuses;
    sprite->inBatch = true;
    if (Logging()) Log(Make(GfxFake::Op::BeginSprite, sprite->id));
}

void SetTransform(Sprite* sprite, const Transform2D& transform) {
    // Null is turned away before Logging, so such a call is not even counted.
    if (!sprite) return;
    if (!Logging()) return;
    GfxFake::Call call = Make(GfxFake::Op::SetTransform, sprite->id);
    call.transform = transform;
    Log(std::move(call));
}

void DrawImage(Sprite* sprite, Texture* texture, const Vec2* centre, uint32_t colour) {
    if (!sprite || !texture) return;
    CheckDraw(sprite);
    if (texture->released) ++state.misuses;
    // Cleared before the recording switch is tested, so a texture becomes whole at its first draw
    // even when nothing is logged.
    texture->waiting = false;
    if (!Logging()) return;
    GfxFake::Call call = Make(GfxFake::Op::DrawImage, texture->id);
    call.text = texture->path;
    call.hasCentre = centre != nullptr;
    // Copied, since the caller's point may be gone by the time the log is read.
    if (centre) call.centre = *centre;
    call.colour = colour;
    call.sprite = sprite->id;
    Log(std::move(call));
}

void DrawLabel(Font* font, Sprite* sprite, const char* text, const Rect& rect, uint32_t colour) {
    if (!font || !sprite) return;
    CheckDraw(sprite);
    if (font->lost) ++state.misuses;
    if (!Logging()) return;
    GfxFake::Call call = Make(GfxFake::Op::DrawLabel, font->id);
    call.text = text;
    call.rect = rect;
    call.colour = colour;
    call.sprite = sprite->id;
    Log(std::move(call));
}

int32_t TextWidth(Font* font, const char* text) {
    if (!font) return 0;
    int32_t characters = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a letter of two bytes
    // counts once. Each character is half the height wide: three at height 15 give 45 / 2, which
    // is 22.
    for (const char* c = text; *c; ++c) characters += (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
    return characters * font->height / 2;
}

void EndSprite(Sprite* sprite) {
    if (!sprite) return;
    // An end without a begin is a misuse. A lost sprite may still end its batch without being
    // counted here.
    if (!sprite->inBatch) ++state.misuses;
    sprite->inBatch = false;
    if (Logging()) Log(Make(GfxFake::Op::EndSprite, sprite->id));
}

void OnLostDevice(Font* font) {
    if (!font) return;
    font->lost = true;
    if (Logging()) Log(Make(GfxFake::Op::FontLost, font->id));
}
void ReleaseFont(Font* font) {
    if (!font) return;
    font->lost = true;  // the fake keeps its objects: a use after this is a misuse
    if (Logging()) Log(Make(GfxFake::Op::ReleaseFont, font->id));
}
void ReleaseSprite(Sprite* sprite) {
    if (!sprite) return;
    sprite->lost = true;
    if (Logging()) Log(Make(GfxFake::Op::ReleaseSprite, sprite->id));
}
void OnResetDevice(Font* font) {
    if (!font) return;
    font->lost = false;
    if (Logging()) Log(Make(GfxFake::Op::FontReset, font->id));
}
// Leaves `inBatch` alone, so a batch open when the device was lost still has to be ended.
void OnLostDevice(Sprite* sprite) {
    if (!sprite) return;
    sprite->lost = true;
    if (Logging()) Log(Make(GfxFake::Op::SpriteLost, sprite->id));
}
void OnResetDevice(Sprite* sprite) {
    if (!sprite) return;
    sprite->lost = false;
    if (Logging()) Log(Make(GfxFake::Op::SpriteReset, sprite->id));
}
// The object stays in the deque with its flag set, which is how a second release or a later use
// can be noticed and counted.
void ReleaseTexture(Texture* texture) {
    if (!texture) return;
    if (texture->released) ++state.misuses;
    texture->released = true;
    GfxFake::Call call = Make(GfxFake::Op::ReleaseTexture, texture->id);
    call.text = texture->path;
    if (Logging()) Log(std::move(call));
}

}  // namespace Gfx

namespace ImageStore {
// Blank pixels of the size set for the path; waits while the test holds it.
bool DecodeImageFile(const std::string& path, PathForm, Pixels& out) {
    std::unique_lock<std::mutex> guard(filesLock);
    // Counted before the wait, so a test can see that a held decoding has begun.
    ++files.decodes[path];
    // The wait gives up the lock while it sleeps, which lets HoldDecoding change `held`. The
    // missing files and sizes are looked up afterwards, so a change made during the hold applies
    // to this decoding.
    filesChanged.wait(guard, [&] { return !files.held.count(path); });
    if (files.missing.count(path)) return false;
    auto size = files.sizes.find(path);
    const Gfx::Size s = size == files.sizes.end() ? files.defaultSize : size->second;
    out.width = s.width;
    out.height = s.height;
    // One level only. The product is taken in size_t, so a large size is not multiplied in 32 bits
    // where size_t is wider.
    out.levels.assign(1, std::vector<uint32_t>(size_t(s.width) * s.height, 0xFFFFFFFFu));
    return true;
}
}  // namespace ImageStore

namespace GfxFake {
void Reset() {
    ImageStore::Forget();  // the files change with every test
    {
        std::lock_guard<std::mutex> guard(filesLock);
        files = Files{};
    }
    state = State{};
    for (auto& f : fonts) f.lost = false;
    // An open batch is closed as well, so a test that stopped inside one does not cause a misuse
    // in the next. Textures keep their flags: one never released still counts as live after a
    // Reset.
    for (auto& s : sprites) s.lost = s.inBatch = false;
}
void SetCanDraw(bool canDraw) { state.canDraw = canDraw; }
void SetBeginSceneFails(bool fail) { state.beginSceneFails = fail; }
// Apart from Reset, the only place that closes the scene, since the drawing calls here have none
// for it.
void HostEndedScene() { state.inScene = false; }
bool InScene() { return state.inScene; }
bool AimedAtBackBuffer() { return state.aimedAtBackBuffer; }
void SetViewport(uint32_t width, uint32_t height) { state.viewport = {width, height}; }
void SetFontsFail(bool fail) { state.fontsFail = fail; }
void SetSpritesFail(bool fail) { state.spritesFail = fail; }
void SetTextureMakeCost(std::chrono::microseconds cost) { state.makeCost = cost; }
void SetDefaultTextureSize(uint32_t width, uint32_t height) {
    std::lock_guard<std::mutex> guard(filesLock);
    files.defaultSize = {width, height};
}
void SetTextureSize(const std::string& path, uint32_t width, uint32_t height) {
    std::lock_guard<std::mutex> guard(filesLock);
    // Read at decoding time, so textures already made keep their size.
    files.sizes[path] = {width, height};
}
void SetTextureMissing(const std::string& path, bool missing) {
    std::lock_guard<std::mutex> guard(filesLock);
    if (missing) files.missing.insert(path);
    else files.missing.erase(path);
}
void HoldDecoding(const std::string& path, bool hold) {
    {
        std::lock_guard<std::mutex> guard(filesLock);
        if (hold) files.held.insert(path);
        else files.held.erase(path);
    }
    // All are woken because waits for different paths share this condition, and each checks its
    // own path again. The lock is already free here, so a woken thread can take it at once.
    filesChanged.notify_all();
}
void SetOverAtFirstDraw(const std::string& path, bool on) {
    std::lock_guard<std::mutex> guard(filesLock);
    if (on) files.overAtFirstDraw.insert(path);
    else files.overAtFirstDraw.erase(path);
}
int Decodes(const std::string& path) {
    std::lock_guard<std::mutex> guard(filesLock);
    // A lookup with find, since the index operator would add an entry for a path that was never
    // decoded.
    auto n = files.decodes.find(path);
    return n == files.decodes.end() ? 0 : n->second;
}
// A reference to the live log, so later calls show up in it and ClearCalls empties it.
const std::vector<Call>& Calls() { return state.calls; }
// The call count is left as it is; only Reset takes it back to 0.
void ClearCalls() { state.calls.clear(); }
void SetRecording(bool on) { state.recording = on; }
uint64_t CallCount() { return state.callCount; }
// Null gives 0, the same number the log holds for a call that made no object.
int IdOf(const Gfx::Font* font) { return font ? font->id : 0; }
int IdOf(const Gfx::Sprite* sprite) { return sprite ? sprite->id : 0; }
int IdOf(const Gfx::Texture* texture) { return texture ? texture->id : 0; }
// Released textures are searched too, so an id from an old log entry still finds its path. An
// unknown id gives an empty string.
std::string PathOf(int textureId) {
    for (const auto& t : textures)
        if (t.id == textureId) return t.path;
    return {};
}
int LiveTextures() {
    int n = 0;
    for (const auto& t : textures) n += t.released ? 0 : 1;
    return n;
}
// Loading one path twice makes two textures, and each counts until it is released.
int LiveTextures(const std::string& path) {
    int n = 0;
    for (const auto& t : textures) n += (!t.released && t.path == path) ? 1 : 0;
    return n;
}
// What should be 0 once a screen has let go of its textures for a device reset.
int LiveUntilReset() {
    int n = 0;
    for (const auto& t : textures) n += (!t.released && t.life == Gfx::Lifetime::UntilReset) ? 1 : 0;
    return n;
}
// Every broken rule since the last Reset, added up over all objects.
int Misuses() { return state.misuses; }
}  // namespace GfxFake
