#pragma once
#include "shell/PendingScreenController.h"

// Product certification by scanning a product tag.
// An empty screen under its title until the screen itself is built.
class ScanCertificationController : public PendingScreenController {
public:
    ScanCertificationController() : PendingScreenController("产品认证") {}
};
