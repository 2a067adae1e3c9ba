/*
 * Draws scanner test pictures with cairo and saves them as PNG files. Each picture follows the
 * same path: the text is encoded, a whole-pixel module size is derived from the page size, page
 * supplies a white canvas, the dark modules are filled in one go, and finish saves and releases
 * everything. writeDemoTags runs this for a fixed list of codes. Failures come back as false or as
 * a missing path, not as exceptions from the encoder or cairo.
 */
#include "peers/ScanFixtures.h"

#include <cairo.h>
#include <qrencode.h>

#include <algorithm>
#include <filesystem>

namespace peers {

namespace {

// The caller owns both the surface and the context, and hands them to finish, which releases them
// whether or not the file could be written.
cairo_surface_t* page(int w, int h, cairo_t** cr) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    *cr = cairo_create(s);
    cairo_set_source_rgb(*cr, 1, 1, 1);
    cairo_paint(*cr);
    cairo_set_source_rgb(*cr, 0, 0, 0);
    return s;
}

bool finish(cairo_surface_t* s, cairo_t* cr, const std::string& path) {
    cairo_destroy(cr);
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

// Draws a QR code with its top-left corner at (x, y), `module` pixels a module.
bool drawQr(cairo_t* cr, const std::string& text, double x, double y, int module) {
    // Version 0 lets the library pick the smallest symbol that holds the text. qrWidth has to
    // encode with the same arguments, or the centring would be worked out for another size.
    QRcode* qr = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
    if (!qr) return false;
    // The lowest bit of each data byte tells dark from light; the other bits are masked off.
    for (int r = 0; r < qr->width; ++r)
        for (int c = 0; c < qr->width; ++c)
            if (qr->data[r * qr->width + c] & 1) cairo_rectangle(cr, x + c * module, y + r * module, module, module);
    cairo_fill(cr);
    QRcode_free(qr);
    return true;
}

int qrWidth(const std::string& text) {
    QRcode* qr = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
    if (!qr) return 0;
    int w = qr->width;
    QRcode_free(qr);
    return w;
}

}  // namespace

bool ScanFixtures::writeQr(const std::string& path, const std::string& text, int width, int height) {
    int modules = qrWidth(text);
    if (modules == 0) return false;
    // The symbol takes about half the width so that a blank margin remains around it. On a
    // 320-pixel page 21 modules get 160 / 21 = 7 pixels each, a side of 147. The minimum of 2 may
    // push a dense code past half.
    int module = std::max(2, (width / 2) / modules);
    cairo_t* cr;
    auto* s = page(width, height, &cr);
    double side = modules * module;
    bool ok = drawQr(cr, text, (width - side) / 2, (height - side) / 2, module);
    // finish comes first in the condition so that the page is released even when drawing failed;
    // the file is then written, yet the result is false.
    return finish(s, cr, path) && ok;
}

bool ScanFixtures::writeTwoQr(const std::string& path, const std::string& first, const std::string& second,
                              int width, int height) {
    int modules = std::max(qrWidth(first), qrWidth(second));
    if (modules == 0) return false;
    // Both codes share the module size of the larger one. At a height of 480 and 21 modules that
    // is 96 / 21 = 4 pixels, a side of 84: the first spans 144 to 228 and the second starts at
    // 252.
    int module = std::max(2, (height / 5) / modules);
    cairo_t* cr;
    auto* s = page(width, height, &cr);
    double side = modules * module;
    bool ok = drawQr(cr, first, (width - side) / 2, height * 0.5 - side - 12, module) &&
              drawQr(cr, second, (width - side) / 2, height * 0.5 + 12, module);
    return finish(s, cr, path) && ok;
}

std::string ScanFixtures::ean13(const std::string& d) {
    if (d.size() != 12) return {};
    int sum = 0;
    for (int i = 0; i < 12; ++i) sum += (d[i] - '0') * (i % 2 ? 3 : 1);
    // For 690123456789 the weighted sum is 26 + 3 * 34 = 128, so the check digit is 10 - 8 = 2.
    // The outer remainder turns 10 into 0 when the sum is a multiple of ten.
    return d + char('0' + (10 - sum % 10) % 10);
}

bool ScanFixtures::writeEan13(const std::string& path, const std::string& digits12, int width, int height) {
    static const char* L[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                "0110001", "0101111", "0111011", "0110111", "0001011"};
    static const char* G[10] = {"0100111", "0110011", "0011011", "0100001", "0011101",
                                "0111001", "0000101", "0010001", "0001001", "0010111"};
    static const char* R[10] = {"1110010", "1100110", "1101100", "1000010", "1011100",
                                "1001110", "1010000", "1000100", "1001000", "1110100"};
    static const char* parity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                     "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};
    std::string code = ean13(digits12);
    if (code.size() != 13) return false;
    for (char c : code)
        if (c < '0' || c > '9') return false;
    std::string bits = "101";
    // The first digit gets no bars of its own; it selects which of the next six digits use the L
    // or the G table. A leading 6 gives LGGGLL.
    int first = code[0] - '0';
    for (int i = 1; i <= 6; ++i) bits += (parity[first][i - 1] == 'L' ? L : G)[code[i] - '0'];
    bits += "01010";
    for (int i = 7; i <= 12; ++i) bits += R[code[i] - '0'];
    bits += "101";
    // The bits number 3 + 42 + 5 + 42 + 3 = 95. With the 18 spare modules a width of 320 gives 280
    // / 113 = 2 pixels a module, and the bars start at x = 65.
    int module = std::max(1, (width - 40) / int(bits.size() + 18));
    double x0 = (width - double(bits.size() * module)) / 2;
    double barHeight = height * 0.25;
    double y0 = (height - barHeight) / 2;
    cairo_t* cr;
    auto* s = page(width, height, &cr);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') cairo_rectangle(cr, x0 + i * module, y0, module, barHeight);
    cairo_fill(cr);
    return finish(s, cr, path);
}

std::vector<std::string> ScanFixtures::demoTags() {
    // Each entry also becomes part of a file name in writeDemoTags, so it must hold no path
    // separator.
    return {"ZQ-TAG-01000", "ZQ-TAG-01001", "ZQ-TAG-01002", "ZQ-TAG-01003", "ZQ-TAG-01016", "ZQ-UNIT-0001", "ZQ-UNIT-0002"};
}

std::vector<std::string> ScanFixtures::writeDemoTags(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::vector<std::string> written;
    // create_directories returns false for a folder that already exists, so this test decides
    // instead of its result.
    if (!std::filesystem::is_directory(dir, ec)) return written;
    for (const auto& tag : demoTags()) {
        std::string path = (std::filesystem::path(dir) / ("qr-" + tag + ".png")).string();
        if (writeQr(path, tag)) written.push_back(path);
    }
    std::string bar = (std::filesystem::path(dir) / "ean13-690123456789.png").string();
    if (writeEan13(bar, "690123456789")) written.push_back(bar);
    return written;
}

}  // namespace peers
