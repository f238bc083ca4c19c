/*
 * Maps the status of a usage window to a symbolic colour, with the red and orange limits and the
 * colour for plenty chosen by the caller.
 */
#include "app/menubar/MenuBarColor.h"

#include "snapshot/EffectiveWindowStatus.h"

namespace brelt {

MenuBarColor windowStatusColor(const EffectiveWindowStatus& status, double redAtOrBelow, double orangeAtOrBelow,
                               MenuBarColor plenty) {
  switch (status.kind()) {
    case EffectiveWindowStatus::Case::availablePercent:
      // Red is tested first and both limits are inclusive: with limits 10 and 30, a value of 10 is
      // red, 30 is orange and 31 is `plenty`.
      if (status.value() <= redAtOrBelow) return MenuBarColor::red;
      if (status.value() <= orangeAtOrBelow) return MenuBarColor::orange;
      return plenty;
    case EffectiveWindowStatus::Case::availableAmount:
      return MenuBarColor::primary;
    case EffectiveWindowStatus::Case::statusOrResetOnly:
      return status.isUnavailable() ? MenuBarColor::secondary : MenuBarColor::orange;
    case EffectiveWindowStatus::Case::awaitingRefresh:
      return MenuBarColor::orange;
    case EffectiveWindowStatus::Case::needsCheck:
      return MenuBarColor::secondary;
  }
  return MenuBarColor::secondary;
}

}  // namespace brelt
