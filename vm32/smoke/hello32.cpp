// The lane's own first proof: a 32-bit program runs in the emulated machine's Wine and sees an
// audio output device. Writes hello32.txt beside itself; exit code 0 only when both hold.
#include <windows.h>
#include <mmsystem.h>
#include <cstdio>

int main() {
    const unsigned pointerBits = sizeof(void*) * 8;
    const unsigned devices = waveOutGetNumDevs();
    std::printf("hello32: %u-bit process, %u waveOut devices\n", pointerBits, devices);
    std::FILE* f = std::fopen("hello32.txt", "w");
    if (!f) return 2;
    std::fprintf(f, "bits %u\nwaveout %u\n", pointerBits, devices);
    std::fclose(f);
    return pointerBits == 32 && devices > 0 ? 0 : 1;
}
