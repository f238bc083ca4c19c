/*
 * Derives a localized label, a bar marker position and a hash from a computed pace; the hash
 * covers the same five fields that the defaulted equality compares.
 */
#include "snapshot/WindowPaceInsight.h"

#include "base/Hasher.h"

namespace brelt {

std::string shortLabel(WindowPaceState state, ResolvedAppLanguage language) {
  switch (state) {
    case WindowPaceState::relaxed:
      return text(language, "여유", "Ahead");
    case WindowPaceState::steady:
      return text(language, "적정", "On pace");
    case WindowPaceState::fast:
      return text(language, "빠름", "Fast");
  }
  // Reached only by a value outside the enum, which yields an empty label.
  return {};
}

double WindowPaceInsight::barMarkerPercent(UsageValueBasis basis) const {
  switch (basis) {
    case UsageValueBasis::used:
      return elapsedPercent;
    case UsageValueBasis::remaining:
      return remainingTimePercent;
  }
  // Any other basis value falls back to the elapsed share.
  return elapsedPercent;
}

std::size_t WindowPaceInsight::hashValue() const {
  Hasher h;
  h.number(elapsedPercent);
  h.number(remainingTimePercent);
  h.number(usedPercent);
  h.number(remainingPercent);
  h.text(rawValue(state));
  return h.finalize();
}

}  // namespace brelt
