#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/dashboard/DashboardColor.h"
#include "app/dashboard/DashboardGauges.h"
#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/TimeZone.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/DashboardSummary.h"

namespace brelt {

/// One AI in the list of active limits: a header (dot, name, plan, "Details") and one bar line per
/// open window. "Details" calls `onTap`.
struct CompactProviderBarsRow {
  ResolvedAppLanguage language = ResolvedAppLanguage::ko;
  ProviderDashboardSummary item;
  Date now;
  std::function<void()> onTap;

  static constexpr double kTitleWidth = 96;
  static constexpr double kPercentWidth = 32;
  static constexpr double kBarHeight = 8;

  [[nodiscard]] std::string name() const;
  [[nodiscard]] DashboardColor accent() const { return DashboardColor::accent(item.provider); }
  /// The plan label as written; absent when missing or empty.
  [[nodiscard]] std::optional<std::string> planText() const;
  /// "Details" / "상세".
  [[nodiscard]] std::string detailsTitle() const;

  enum class Warning { none, earlyOveruse, imminentUnderuse };
  struct Line {
    std::string id;
    std::string title;
    UtilizationPaceBar bar;
    std::string percentText;
    Warning warning = Warning::none;
    /// Red or orange dot; clear when there is no warning (the space is kept).
    DashboardColor warningColor{};
    std::string warningHelp;
    friend bool operator==(const Line&, const Line&) = default;
  };
  /// One line per open window, in order; empty means the faint placeholder bar is shown.
  [[nodiscard]] std::vector<Line> lines() const;
  [[nodiscard]] static DashboardColor placeholderColor() { return DashboardColor::primary(0.06); }
};

/// One expired window: the AI and window, when it reset, a bar of used and unused share, both percents.
struct CompletedCycleBarRow {
  ResolvedAppLanguage language = ResolvedAppLanguage::ko;
  CompletedUsageCycle cycle;

  static constexpr double kTitleWidth = 150;
  static constexpr double kTimeWidth = 112;
  static constexpr double kPercentsWidth = 68;
  static constexpr double kBarHeight = 8;

  /// Gemini: the caption of its bucket when it has one; otherwise the label of the window's key
  /// and length.
  [[nodiscard]] static std::string caption(const CompletedUsageCycle& cycle, ResolvedAppLanguage language);
  /// Short name, a space, the caption.
  [[nodiscard]] std::string title() const;
  [[nodiscard]] DashboardColor accent() const { return DashboardColor::accent(cycle.provider); }
  /// "Dec 16, 3:05 PM" / "12월 16일 오후 3:05" in `timeZone`.
  [[nodiscard]] std::string resetTimeText(const TimeZone& timeZone) const;
  /// "38% / 63%".
  [[nodiscard]] std::string percentsText() const;

  struct BarSegments {
    /// Width of the used part (green at 0.85); absent when nothing was used.
    std::optional<double> usedWidth;
    /// Width of the unused rest (red at 0.68); absent when all was used.
    std::optional<double> wasteWidth;
  };
  [[nodiscard]] BarSegments bar(double width) const;
  [[nodiscard]] static DashboardColor usedColor() { return dashboardUsedColor(0.85); }
  [[nodiscard]] static DashboardColor wasteColor() { return dashboardWasteColor(0.68); }

  friend bool operator==(const CompletedCycleBarRow&, const CompletedCycleBarRow&) = default;
};

}  // namespace brelt
