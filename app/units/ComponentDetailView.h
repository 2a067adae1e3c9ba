#pragma once
#include <nlohmann/json.hpp>

#include "units/ProductDetailView.h"

// A component on a floor plan, asked for by the row's "ComponentTag"; the
// record that arrives gets the row's gateway, machine and group numbers.
class ComponentDetailView : public ProductDetailView {
public:
    static constexpr int kLocationRow = 5;

    ComponentDetailView(const ui::Rect& frame, const nlohmann::json& data);

    const nlohmann::json& dataDict() const { return dataDict_; }

protected:
    void completeRecord(nlohmann::json& record) const override;

private:
    nlohmann::json dataDict_;
};
