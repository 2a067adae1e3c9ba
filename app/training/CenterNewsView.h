#pragma once
#include "training/NewsListView.h"

// Centre news ("中心新闻"); each page reply is written to the console.
class CenterNewsView : public NewsListView {
public:
    explicit CenterNewsView(const ui::Rect& frame) : NewsListView(frame, {"port/fireinformation/centernews/%i/%@", true, true}) {}
};
