// demo-pictures DIR: the demo's pictures, generated: site photos for the
// image picker in DIR/photos and codes of the demo tags for the scanner in
// DIR/codes (scripts/run hands them to the app through ZQ_PHOTOS_DIR and
// ZQ_CAMERA_DIR).
#include <cstdio>
#include <string>

#include "peers/DemoPhotos.h"
#include "peers/ScanFixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    auto photos = peers::DemoPhotos::write(dir + "/photos");
    auto codes = peers::ScanFixtures::writeDemoTags(dir + "/codes");
    if (photos.empty() || codes.empty()) {
        std::fprintf(stderr, "demo-pictures: cannot write below %s\n", dir.c_str());
        return 1;
    }
    std::printf("demo-pictures: %zu photos in %s/photos, %zu codes in %s/codes\n", photos.size(), dir.c_str(),
                codes.size(), dir.c_str());
    return 0;
}
