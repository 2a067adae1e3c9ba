/*
 * Turns three joined texts of a record into photo slots. items() splits and pairs the lists by
 * position, and add() makes one slot per item, starts its picture load and stacks it below the
 * previous one.
 */
#include "office/NetPhotos.h"

#include <algorithm>

#include "controls/CCImagePickerViewNet.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "kit/ServerReply.h"
#include "Common/ServerText.h"

std::vector<NetPhotos::Item> NetPhotos::items(const nlohmann::json& record, const Keys& keys,
                                              const std::string& separator) {
    std::vector<Item> out;
    std::string urls = ServerReply::text(record, keys.urls);
    // Without addresses there are no photos, even if times or descriptions exist.
    if (urls.empty()) return out;
    auto addresses = ServerText::split(urls, separator);
    auto times = ServerText::split(ServerReply::text(record, keys.times), separator);
    auto descriptions = ServerText::split(ServerReply::text(record, keys.descriptions), separator);
    // Guards the shorter lists: with three addresses and two times, the third photo gets an empty
    // time.
    auto item = [](const std::vector<std::string>& list, std::size_t j) {
        return j < list.size() ? list[j] : std::string();
    };
    // A screen loads so many pictures at most; the rest of a longer list is not shown.
    addresses.resize(std::min(addresses.size(), CCImageView::kMaxPerScreen));
    // The address list alone sets the count, so surplus times or descriptions are dropped.
    for (std::size_t j = 0; j < addresses.size(); ++j) out.push_back({addresses[j], item(times, j), item(descriptions, j)});
    return out;
}

std::vector<std::shared_ptr<CCImagePickerViewNet>> NetPhotos::add(ui::View& into, const nlohmann::json& record,
                                                                  const Keys& keys, const std::string& separator,
                                                                  const ui::Rect& first, double pitch) {
    std::vector<std::shared_ptr<CCImagePickerViewNet>> slots;
    for (const auto& photo : items(record, keys, separator)) {
        // slots.size() is the number already placed, so at a pitch of 65 the third slot starts 130
        // below the first.
        auto slot = std::make_shared<CCImagePickerViewNet>(
            ui::Rect(first.x(), first.y() + pitch * double(slots.size()), first.width(), first.height()));
        slot->startLoadNet(photo.url);
        slot->timeLabel()->setText(photo.time);
        slot->desLabel()->setText(photo.description);
        into.addSubview(slot);
        slots.push_back(slot);
    }
    return slots;
}
