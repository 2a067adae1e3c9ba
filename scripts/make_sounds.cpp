// Writes the app's alarm sounds into a resources folder:
//   make_sounds OUTDIR   (OUTDIR/sounds/*.wav)
// Built and run by scripts/make-sounds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

// 16-bit mono PCM at 8000 Hz; freq(t) gives the tone (0: silence).
template <class F>
bool wav(const std::string& path, double seconds, F freq) {
    const int rate = 8000;
    int n = static_cast<int>(seconds * rate);
    std::string pcm;
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / rate;
        double f = freq(t);
        // Short fades at the ends of each tone keep it click-free.
        double env = std::min(1.0, std::min(t, seconds - t) * 200);
        phase += 2 * kPi * f / rate;
        double v = f > 0 ? std::sin(phase) * 0.6 * env : 0;
        put16(pcm, static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 32767)));
    }
    std::string out = "RIFF";
    put32(out, 36 + static_cast<std::uint32_t>(pcm.size()));
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, rate);
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, static_cast<std::uint32_t>(pcm.size()));
    out += pcm;
    std::ofstream f(path, std::ios::binary);
    f << out;
    if (!f) std::fprintf(stderr, "make_sounds: cannot write %s\n", path.c_str());
    return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    std::string out = argv[1];
    bool ok = true;
    // Fire: a two-tone siren, 0.25 s per tone. Fault: two short beeps.
    ok &= wav(out + "/sounds/fire_alarm.wav", 1.0, [](double t) { return std::fmod(t, 0.5) < 0.25 ? 960.0 : 770.0; });
    ok &= wav(out + "/sounds/fault_alarm.wav", 1.0, [](double t) {
        double p = std::fmod(t, 0.5);
        return p < 0.15 ? 660.0 : 0.0;
    });
    return ok ? 0 : 1;
}
