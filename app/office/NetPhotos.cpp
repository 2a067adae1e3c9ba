#include "office/NetPhotos.h"

#include "controls/CCImagePickerViewNet.h"
#include "controls/CCLabel.h"
#include "kit/ServerReply.h"
#include "office/OfficeText.h"

std::vector<std::shared_ptr<CCImagePickerViewNet>> NetPhotos::add(ui::View& into, const nlohmann::json& record,
                                                                  const Keys& keys, const std::string& separator,
                                                                  const ui::Rect& first, double pitch) {
    std::vector<std::shared_ptr<CCImagePickerViewNet>> slots;
    std::string urls = ServerReply::text(record, keys.urls);
    if (urls.empty()) return slots;
    auto addresses = OfficeText::split(urls, separator);
    auto times = OfficeText::split(ServerReply::text(record, keys.times), separator);
    auto descriptions = OfficeText::split(ServerReply::text(record, keys.descriptions), separator);
    auto item = [](const std::vector<std::string>& list, std::size_t j) {
        return j < list.size() ? list[j] : std::string();
    };
    for (std::size_t j = 0; j < addresses.size(); ++j) {
        auto slot = std::make_shared<CCImagePickerViewNet>(
            ui::Rect(first.x(), first.y() + pitch * double(j), first.width(), first.height()));
        slot->startLoadNet(addresses[j]);
        slot->timeLabel()->setText(item(times, j));
        slot->desLabel()->setText(item(descriptions, j));
        into.addSubview(slot);
        slots.push_back(slot);
    }
    return slots;
}
