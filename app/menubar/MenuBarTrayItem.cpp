#include "app/menubar/MenuBarTrayItem.h"

#include <algorithm>

namespace brelt::MenuBarTrayItem {

IconPlan iconPlan(int pixelSize, bool darkPanel, bool showsWarning) {
  const double size = std::max(pixelSize, 1);
  IconPlan plan;
  plan.size = size;
  if (showsWarning) {
    // The label's 13-point triangle in its 16-point box, grown with the box. On a light panel the
    // orange triangle stands out from the panel only faintly (about 2.6 : 1), so its mark is drawn
    // in the panel's text colour rather than cut out to the panel.
    plan.warning = MenuBarLabelImage::WarningSymbol{
        size / 2,
        size / 2,
        size * 13.0 / 16.0,
        {darkPanel ? RGBColor{1.0, 0.82, 0.25} : RGBColor{0.92, 0.45, 0.05}, 1},
        darkPanel ? std::nullopt : std::optional<MenuBarLabelImage::Color>({RGBColor{0, 0, 0}, 1})};
  } else {
    const RGBColor text = darkPanel ? RGBColor{1, 1, 1} : RGBColor{0, 0, 0};
    plan.gauge = MenuBarLabelImage::gaugeGlyph(darkPanel, text, 0, 0, size);
  }
  return plan;
}

RGBColor panelBackground(bool darkPanel) { return darkPanel ? RGBColor{0.17, 0.17, 0.18} : RGBColor{0.94, 0.94, 0.95}; }

ToolTip toolTip(const std::vector<std::string>& descriptions) {
  ToolTip out{"Brelt", {}};
  for (const std::string& line : descriptions) {
    if (!out.description.empty()) out.description += '\n';
    out.description += line;
  }
  return out;
}

std::vector<MenuItem> menuItems(ResolvedAppLanguage language) {
  return {
      {Command::refreshAll, text(language, "전체 새로고침", "Refresh All"), false},
      {Command::dashboard, text(language, "대시보드", "Dashboard"), true},
      {Command::settings, text(language, "설정", "Settings"), false},
      {Command::quit, text(language, "종료", "Quit"), true},
  };
}

}  // namespace brelt::MenuBarTrayItem
