// The sample books are written through the public class, one step after
// another; every operation leaves its outcome in ErrorNo().  TDemoSteps stops
// at the first step that fails and remembers which one it was, so the
// command can say so.
#pragma once

#include "Ledrix.h"

namespace ledrix_cli {

struct TDemoSteps {
    LedrixR::Ledrix xl;
    const char* failed = nullptr;
    int error = 0;

    bool Ok(const char* step) {
        if (!failed && xl.ErrorNo() != LedrixR::errNone) {
            failed = step;
            error = xl.ErrorNo();
        }
        return !failed;
    }
};

}  // namespace ledrix_cli
