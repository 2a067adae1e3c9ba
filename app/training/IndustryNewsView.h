/*
 * Binds the shared news list to the fire news address, source line shown.
 */
#pragma once
#include "training/NewsListView.h"

// Fire news ("消防新闻").
class IndustryNewsView : public NewsListView {
public:
    explicit IndustryNewsView(const ui::Rect& frame) : NewsListView(frame, {"port/fireinformation/firenews/%i/%@", true, false}) {}
};
