#pragma once
#include <string>

class CountieChooseView;

class CountieChooseViewDelegate {
public:
    virtual ~CountieChooseViewDelegate() = default;
    // "county,street,community": the three boxes' texts joined by commas.
    virtual void countieChooseView(CountieChooseView* picker, const std::string& selected) {}
};
