#pragma once
#include <functional>
#include <string>

#include "controls/CCComboBoxDelegate.h"
#include "controls/AreaCascade.h"

class CCComboBox;

// Three drop-downs that follow each other over an area: a county choice
// lists its streets, a street choice the communities of that county and
// street. Each list may start with an all-entry ("全部", "--全部--", ...);
// choosing it leaves only the all-entries below. The boxes report to this
// object, which tells the screen after the cascade has run.
class AreaBoxes : public CCComboBoxDelegate {
public:
    struct AllEntries {
        std::string county, street, community;  // "": the list has none
    };

    AreaBoxes(CCComboBox& county, CCComboBox& street, CCComboBox& community, AllEntries all);
    AreaBoxes(const AreaBoxes&) = delete;
    AreaBoxes& operator=(const AreaBoxes&) = delete;

    // Told of every pick in the three boxes, after the cascade.
    std::function<void(CCComboBox* box, unsigned index)> chosen;

    // Takes the area: the county list is refilled, the others follow.
    void setArea(AreaCascade area);
    const AreaCascade& area() const { return area_; }
    // Selects the named county, street and community in turn; a name not
    // in its list leaves that list (and the ones below) on item 0.
    void preselect(const std::string& county, const std::string& street, const std::string& community);

    // The chosen names ("" for an all-entry or an empty list).
    std::string county() const;
    std::string street() const;
    std::string community() const;

    void selected(CCComboBox* comboBox, unsigned index) override;

private:
    void fillStreets();
    void fillCommunities();
    std::string chosenOf(const CCComboBox& box, const std::string& all) const;
    static bool select(CCComboBox& box, const std::string& name);

    CCComboBox& county_;
    CCComboBox& street_;
    CCComboBox& community_;
    AllEntries all_;
    AreaCascade area_;
};
