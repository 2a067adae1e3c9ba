/*
 * Binds the shared news list to the project news address, source line shown.
 */
#pragma once
#include "training/NewsListView.h"

// Project news ("项目新闻").
class ProductNewsView : public NewsListView {
public:
    explicit ProductNewsView(const ui::Rect& frame) : NewsListView(frame, {"port/fireinformation/projectnews/%i/%@", true, false}) {}
};
