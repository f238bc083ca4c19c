/*
 * Supplies provider accents and the two fixed colours that mark used and wasted shares across the
 * dashboard.
 */
#include "app/dashboard/DashboardColor.h"

namespace brelt {

DashboardColor DashboardColor::accent(AIProvider provider, double opacity) {
  const AccentColor color = accentColor(provider);
  // A primary accent stays symbolic so it can follow light or dark mode.
  return color.isPrimary ? primary(opacity) : fixed(color.rgb, opacity);
}

DashboardColor dashboardUsedColor(double opacity) { return DashboardColor::fixed({0.16, 0.78, 0.56}, opacity); }

DashboardColor dashboardWasteColor(double opacity) { return DashboardColor::fixed({0.92, 0.22, 0.28}, opacity); }

}  // namespace brelt
