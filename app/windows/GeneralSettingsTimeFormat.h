#pragma once

// The settings and diagnostics pages show times of day as the popover and the dashboard do.
#include "base/ShortTimeOfDay.h"
