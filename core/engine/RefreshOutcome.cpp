#include "core/engine/RefreshOutcome.h"

namespace brelt {

RefreshOutcome RefreshOutcome::updated(std::optional<double> percent) { return {Case::updated, percent, {}}; }

RefreshOutcome RefreshOutcome::failed(std::string code) { return {Case::failed, std::nullopt, std::move(code)}; }

RefreshOutcome RefreshOutcome::skipped(std::string reason) { return {Case::skipped, std::nullopt, std::move(reason)}; }

bool operator==(const RefreshOutcome& a, const RefreshOutcome& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case RefreshOutcome::Case::updated:
      if (!a.percent_ || !b.percent_) return !a.percent_ && !b.percent_;
      return *a.percent_ == *b.percent_;
    case RefreshOutcome::Case::failed:
    case RefreshOutcome::Case::skipped:
      return a.text_ == b.text_;
  }
  return false;
}

}  // namespace brelt
