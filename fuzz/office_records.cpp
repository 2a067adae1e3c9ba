// The records of the office lists as their details read them: the photo lists
// of a service application, a complaint and a check-in (address, time and
// description lists joined by one separator) and a complaint's visit records.
// One photo per address, never more than the text has room for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kit/ServerReply.h"
#include "office/ComplaintDetailView.h"
#include "office/NetPhotos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto rows = ServerReply::rows(text);
    if (!rows) return 0;
    struct Photos {
        NetPhotos::Keys keys;
        const char* separator;
    };
    const Photos kinds[] = {
        {{"Imageurl", "Imagetime", "Imageramker"}, ","},
        {{"ImageUrl", "ImageTime", "ImageDescription"}, "Φ"},
        {{"PicUrl", "PicTime", "PicDescription"}, ","},
    };
    std::size_t seen = 0;
    for (const auto& row : *rows) {
        for (const auto& kind : kinds) {
            const auto photos = NetPhotos::items(row, kind.keys, kind.separator);
            if (photos.size() > ServerReply::text(row, kind.keys.urls).size() + 1) std::abort();
            for (const auto& p : photos) seen += p.url.size() + p.time.size() + p.description.size();
        }
        const auto visits = ComplaintDetailView::visits(row);
        if (!visits.is_array()) std::abort();
        for (const auto& visit : visits) {
            if (!visit.is_object()) std::abort();
            for (const char* key : {"visitCase", "recordPerson", "recordDate"}) seen += ServerReply::text(visit, key).size();
        }
    }
    return seen == static_cast<std::size_t>(-1);
}
