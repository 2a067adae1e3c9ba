#pragma once
#include "shell/PendingScreenController.h"

// News (first page of the news group).
// An empty screen under its title until the screen itself is built.
class FireNewsController : public PendingScreenController {
public:
    FireNewsController() : PendingScreenController("消防新闻") {}
};
