#pragma once
#include "shell/PendingScreenController.h"

// Laws and common knowledge (first page of the training group).
// An empty screen under its title until the screen itself is built.
class KnowledgeController : public PendingScreenController {
public:
    KnowledgeController() : PendingScreenController("法规常识") {}
};
