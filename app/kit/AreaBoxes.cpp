/*
 * Keeps three drop-downs in step by acting as the delegate of each. Filling a list makes its box
 * report item 0, and that report fills the next list, so one change at the top runs down to the
 * bottom. The names are read back from the boxes, with an all-entry turned into an empty string.
 */
#include "kit/AreaBoxes.h"

#include <algorithm>

#include "controls/CCComboBox.h"

namespace {
std::vector<std::string> withAll(const std::string& all, std::vector<std::string> items) {
    if (!all.empty()) items.insert(items.begin(), all);
    return items;
}
}  // namespace

AreaBoxes::AreaBoxes(CCComboBox& county, CCComboBox& street, CCComboBox& community, AllEntries all)
    : county_(county), street_(street), community_(community), all_(std::move(all)) {
    // The boxes are held by reference and must outlive this object; they need their delegate
    // before the first fill, since the cascade runs on their reports.
    county_.setDelegate(this);
    street_.setDelegate(this);
    community_.setDelegate(this);
}

void AreaBoxes::setArea(AreaCascade area) {
    // The new area has to be in place before the county list is set, because the refill of the
    // streets reads it.
    area_ = std::move(area);
    // Setting the items reports item 0, which refills the lists below.
    county_.setDataArray(withAll(all_.county, area_.counties()));
}

std::string AreaBoxes::chosenOf(const CCComboBox& box, const std::string& all) const {
    std::string shown = box.getComboBoxSelectedItem();
    return !all.empty() && shown == all ? std::string() : shown;
}

std::string AreaBoxes::county() const { return chosenOf(county_, all_.county); }
std::string AreaBoxes::street() const { return chosenOf(street_, all_.street); }
std::string AreaBoxes::community() const { return chosenOf(community_, all_.community); }

void AreaBoxes::fillStreets() {
    std::string c = county();
    // With no county chosen the list holds just the all-entry, or nothing if there is none.
    street_.setDataArray(withAll(all_.street, c.empty() ? std::vector<std::string>{} : area_.streets(c)));
}

void AreaBoxes::fillCommunities() {
    std::string c = county(), s = street();
    community_.setDataArray(
        withAll(all_.community, c.empty() || s.empty() ? std::vector<std::string>{} : area_.communities(c, s)));
}

void AreaBoxes::selected(CCComboBox* box, unsigned index) {
    if (box == &county_) fillStreets();
    else if (box == &street_) fillCommunities();
    // Runs after the refills, whose own reports also come through here, so a county pick can call
    // it for the lower boxes first.
    if (chosen) chosen(box, index);
}

bool AreaBoxes::select(CCComboBox& box, const std::string& name) {
    const auto& items = box.getDataArray();
    // The first match wins when a name occurs twice.
    auto it = std::find(items.begin(), items.end(), name);
    if (it == items.end()) return false;
    box.setComboBoxSelected(static_cast<unsigned>(it - items.begin()), true);
    return true;
}

void AreaBoxes::preselect(const std::string& county, const std::string& street, const std::string& community) {
    // The order matters: a street is looked up in the list its county has filled, and the first
    // name not found ends the chain.
    if (select(county_, county) && select(street_, street)) select(community_, community);
}
