#pragma once
#include "supervision/DuxunDetailController.h"

// The details a history row opens: the same screen, read as the history's
// table says (no type; role "小网格员" sees no legal block; "处理说明：").
class SuperviseHistoryDetailController : public DuxunDetailController {
public:
    SuperviseHistoryDetailController() : DuxunDetailController(Config{true}) {}
};
